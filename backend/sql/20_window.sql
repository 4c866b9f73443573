-- The history window. The sync service's rules cannot read the clock, so every operational row carries
-- `in_history` (never sent to devices: the rules name their columns), set from the row's own time
-- against the cutoff below, and a daily job moves the cutoff (70_schedule.sql).
CREATE TABLE IF NOT EXISTS app_private.history_window (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  cutoff_ms bigint NOT NULL
);
CREATE TABLE IF NOT EXISTS app_private.windowed_tables (
  table_name text PRIMARY KEY,
  time_column text NOT NULL,
  is_date boolean NOT NULL DEFAULT false  -- an ISO date text rather than milliseconds
);
INSERT INTO app_private.windowed_tables VALUES
  ('machine_sessions', 'started_at', false),
  ('machine_phases', 'started_at', false),
  ('phase_pauses', 'paused_at', false),
  ('deliveries', 'scheduled_date', true),
  ('delivery_events', 'changed_at', false),
  ('delivery_prices', 'created_at', false),
  ('expenses_receipts', 'created_at', false),
  ('receipt_images', 'created_at', false)
ON CONFLICT (table_name) DO UPDATE SET time_column = excluded.time_column, is_date = excluded.is_date;

-- 180 days, as the local backend keeps recent rows.
CREATE OR REPLACE FUNCTION app_private.window_days() RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT 180 $$;

CREATE OR REPLACE FUNCTION app_private.now_ms() RETURNS bigint LANGUAGE sql STABLE AS
$$ SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint $$;

INSERT INTO app_private.history_window (cutoff_ms)
  VALUES (app_private.now_ms() - app_private.window_days()::bigint * 86400000)
ON CONFLICT (only_row) DO NOTHING;

-- A row's age in milliseconds, or NULL when it has none (such rows stay recent).
CREATE OR REPLACE FUNCTION app_private.age_ms(value jsonb, is_date boolean) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF value IS NULL OR jsonb_typeof(value) = 'null' THEN RETURN NULL; END IF;
  IF NOT is_date THEN
    IF jsonb_typeof(value) <> 'number' THEN RETURN NULL; END IF;
    RETURN (value #>> '{}')::bigint;
  END IF;
  IF jsonb_typeof(value) <> 'string' OR (value #>> '{}') !~ '^\d{4}-\d{2}-\d{2}$' THEN RETURN NULL; END IF;
  RETURN (extract(epoch FROM ((value #>> '{}')::date)::timestamp) * 1000)::bigint;
EXCEPTION WHEN others THEN
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION app_private.set_in_history() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  rule app_private.windowed_tables;
  age bigint;
BEGIN
  SELECT * INTO rule FROM app_private.windowed_tables WHERE table_name = TG_TABLE_NAME;
  age := app_private.age_ms(to_jsonb(NEW) -> rule.time_column, rule.is_date);
  NEW.in_history := age IS NOT NULL AND age < (SELECT cutoff_ms FROM app_private.history_window);
  RETURN NEW;
END $$;

DO $$
DECLARE
  t text;
BEGIN
  FOR t IN SELECT table_name FROM app_private.windowed_tables LOOP
    EXECUTE format('ALTER TABLE public.%I ADD COLUMN IF NOT EXISTS in_history boolean NOT NULL DEFAULT false', t);
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (in_history)', t || '_in_history', t);
    EXECUTE format('CREATE OR REPLACE TRIGGER set_in_history BEFORE INSERT OR UPDATE ON public.%I'
                   ' FOR EACH ROW EXECUTE FUNCTION app_private.set_in_history()', t);
  END LOOP;
END $$;

-- Moves the cutoff to `now_ms` less the window and the rows that crossed it between recent and
-- history; returns how many rows moved. Run daily.
CREATE OR REPLACE FUNCTION app_private.apply_history_window(now_ms bigint DEFAULT app_private.now_ms()) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  rule app_private.windowed_tables;
  cutoff bigint := now_ms - app_private.window_days()::bigint * 86400000;
  moved integer := 0;
  n integer;
BEGIN
  UPDATE app_private.history_window SET cutoff_ms = cutoff;
  FOR rule IN SELECT * FROM app_private.windowed_tables LOOP
    -- The trigger sets the flag; only the rows whose flag differs are rewritten.
    EXECUTE format(
      'UPDATE public.%1$I t SET in_history = NOT in_history'
      ' WHERE in_history IS DISTINCT FROM coalesce(app_private.age_ms(to_jsonb(t) -> %2$L, %3$L) < $1, false)',
      rule.table_name, rule.time_column, rule.is_date) USING cutoff;
    GET DIAGNOSTICS n = ROW_COUNT;
    moved := moved + n;
  END LOOP;
  RETURN moved;
END $$;
REVOKE ALL ON FUNCTION app_private.apply_history_window(bigint) FROM PUBLIC;
