-- The synced tables, column for column as the devices hold them (text, bigint for INTEGER, double
-- precision for REAL), with the local backend's required columns and references. The tests compare
-- these tables with the schema the application links, so a column added there fails them until it is
-- added here.
CREATE SCHEMA IF NOT EXISTS extensions;
CREATE EXTENSION IF NOT EXISTS "uuid-ossp" WITH SCHEMA extensions;
CREATE SCHEMA IF NOT EXISTS app_private;
REVOKE ALL ON SCHEMA app_private FROM PUBLIC;

-- The platform opens what the project's owner creates in schema public to its API roles (ALL on tables
-- and sequences, EXECUTE on functions), and PostgreSQL gives every function to PUBLIC. The bundle's
-- objects get only what its files grant them: these defaults are the loading owner's, for what it
-- creates from here on; each file also revokes on its own objects, for a bundle loaded before.
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON TABLES FROM anon, authenticated;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON SEQUENCES FROM anon, authenticated;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE ALL ON FUNCTIONS FROM anon, authenticated;
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;

CREATE TABLE IF NOT EXISTS public.access_grants (
  id text PRIMARY KEY,
  user_id text NOT NULL,
  resource text NOT NULL
);
CREATE TABLE IF NOT EXISTS public.app_settings (
  id text PRIMARY KEY,
  "key" text NOT NULL,
  value text,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.device_status (
  id text PRIMARY KEY,
  user_id text,
  device_id text,
  app_flavor text,
  app_version text,
  last_synced_at bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.profiles (
  id text PRIMARY KEY,
  username text,
  display_name text,
  role_id text,
  active bigint
);
CREATE TABLE IF NOT EXISTS public.public_profiles (
  id text PRIMARY KEY,
  display_name text
);
CREATE TABLE IF NOT EXISTS public.machines (
  id text PRIMARY KEY,
  code text,
  name_ar text,
  sort_order bigint,
  active bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.machine_targets (
  id text PRIMARY KEY,
  machine_id text NOT NULL,
  session_type text,
  phase text,
  min_minutes bigint,
  max_minutes bigint,
  source text,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.machine_sessions (
  id text PRIMARY KEY,
  machine_id text NOT NULL,
  session_type text,
  batch_label text,
  production_date text NOT NULL,
  started_at bigint NOT NULL,
  ended_at bigint,
  started_by text,
  ended_by text,
  device_clock_offset_ms bigint,
  source_session_id text,
  conflict_status text,
  conflict_reason text,
  conflict_with text,
  resolution text,
  resolved_by text,
  corrected_at bigint,
  notes text,
  created_at bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.machine_phases (
  id text PRIMARY KEY,
  session_id text NOT NULL,
  phase text,
  started_at bigint NOT NULL,
  ended_at bigint,
  started_by text,
  ended_by text,
  corrected_at bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.phase_pauses (
  id text PRIMARY KEY,
  phase_id text NOT NULL,
  paused_at bigint NOT NULL,
  resumed_at bigint,
  reason text,
  note text,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.clients (
  id text PRIMARY KEY,
  name_ar text,
  sort_order bigint,
  active bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.client_plans (
  id text PRIMARY KEY,
  client_id text NOT NULL,
  unit text,
  target double precision,
  period_type text,
  start_date text NOT NULL,
  end_date text,
  auto_renew bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.delivery_statuses (
  id text PRIMARY KEY,
  name_ar text,
  color text,
  sort_order bigint,
  is_initial bigint,
  is_final bigint,
  is_cancelled bigint,
  active bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.deliveries (
  id text PRIMARY KEY,
  client_id text,
  plan_id text,
  scheduled_date text NOT NULL,
  status_id text,
  status_changed_at bigint,
  weight_tons double precision,
  truck_plate text,
  driver_name text,
  notes text,
  created_at bigint,
  created_by text,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.delivery_prices (
  id text PRIMARY KEY,
  price_per_ton double precision,
  created_at bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.plan_prices (
  id text PRIMARY KEY,
  price_per_ton double precision,
  created_at bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.delivery_events (
  id text PRIMARY KEY,
  delivery_id text NOT NULL,
  from_status_id text,
  to_status_id text,
  changed_by text,
  changed_at bigint
);
CREATE TABLE IF NOT EXISTS public.roles (
  id text PRIMARY KEY,
  name text,
  display_name_ar text,
  can_view_dashboard bigint,
  can_view_trucks bigint,
  can_view_stopwatch bigint,
  can_export bigint,
  can_review_conflicts bigint,
  can_manage bigint,
  can_view_receipts bigint
);
CREATE TABLE IF NOT EXISTS public.expenses_receipts (
  id text PRIMARY KEY,
  amount double precision,
  currency text,
  date text,
  reference_no text,
  category text,
  sender text,
  recipient text,
  image_id text,
  raw_text text,
  source text,
  created_at bigint,
  deleted_at bigint
);
CREATE TABLE IF NOT EXISTS public.receipt_images (
  id text PRIMARY KEY,
  storage_path text,
  thumbnail_storage_path text,
  upload_status text,
  ocr_status text,
  ocr_result text,
  ocr_error text,
  created_at bigint,
  created_by text,
  deleted_at bigint
);

-- References, checked when the transaction ends, so a change list may name a parent after its child.
-- Each is added once, under its own name, so the file may run again.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES
    ('machine_targets', 'machine_id', 'machines'),
    ('machine_sessions', 'machine_id', 'machines'),
    ('machine_phases', 'session_id', 'machine_sessions'),
    ('phase_pauses', 'phase_id', 'machine_phases'),
    ('client_plans', 'client_id', 'clients'),
    ('deliveries', 'client_id', 'clients'),
    ('deliveries', 'plan_id', 'client_plans'),
    ('deliveries', 'status_id', 'delivery_statuses'),
    ('delivery_prices', 'id', 'deliveries'),
    ('plan_prices', 'id', 'client_plans'),
    ('delivery_events', 'delivery_id', 'deliveries'),
    ('profiles', 'role_id', 'roles')
  ) AS f(child, col, parent) LOOP
    CONTINUE WHEN EXISTS (SELECT 1 FROM pg_constraint WHERE conname = r.child || '_' || r.col || '_fkey'
                            AND conrelid = ('public.' || r.child)::regclass);
    EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I FOREIGN KEY (%I) REFERENCES public.%I (id)'
                   ' DEFERRABLE INITIALLY DEFERRED', r.child, r.child || '_' || r.col || '_fkey', r.col, r.parent);
  END LOOP;
END $$;

-- The indexes the devices have, under the same names, and the server's own.
CREATE INDEX IF NOT EXISTS machine_sessions_production_date ON public.machine_sessions (production_date);
CREATE INDEX IF NOT EXISTS machine_sessions_machine ON public.machine_sessions (machine_id, started_at);
CREATE INDEX IF NOT EXISTS machine_sessions_ended_at ON public.machine_sessions (ended_at);
CREATE INDEX IF NOT EXISTS machine_sessions_conflict_status ON public.machine_sessions (conflict_status);
CREATE INDEX IF NOT EXISTS machine_sessions_started_at ON public.machine_sessions (started_at);
CREATE INDEX IF NOT EXISTS machine_phases_session ON public.machine_phases (session_id);
CREATE INDEX IF NOT EXISTS phase_pauses_phase ON public.phase_pauses (phase_id);
CREATE INDEX IF NOT EXISTS deliveries_scheduled_date ON public.deliveries (scheduled_date);
CREATE INDEX IF NOT EXISTS deliveries_client ON public.deliveries (client_id, scheduled_date);
CREATE INDEX IF NOT EXISTS delivery_events_delivery ON public.delivery_events (delivery_id);
CREATE INDEX IF NOT EXISTS expenses_receipts_date ON public.expenses_receipts (date);
CREATE INDEX IF NOT EXISTS expenses_receipts_reference ON public.expenses_receipts (reference_no);
CREATE INDEX IF NOT EXISTS expenses_receipts_image ON public.expenses_receipts (image_id);
CREATE UNIQUE INDEX IF NOT EXISTS app_settings_live_key ON public.app_settings ("key") WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX IF NOT EXISTS profiles_username ON public.profiles (username);
CREATE UNIQUE INDEX IF NOT EXISTS access_grants_user_resource ON public.access_grants (user_id, resource);
CREATE INDEX IF NOT EXISTS profiles_role ON public.profiles (role_id);
CREATE INDEX IF NOT EXISTS machine_sessions_machine_end ON public.machine_sessions (machine_id, ended_at);
-- What the administration screens keep: batch labels are made of a machine's code, so two live machines
-- never share one; names stand on one line of a list; plan targets and target times stay in range.
CREATE UNIQUE INDEX IF NOT EXISTS machines_live_code ON public.machines (code) WHERE deleted_at IS NULL;
ALTER TABLE public.profiles DROP CONSTRAINT IF EXISTS profiles_display_name_bound,
  ADD CONSTRAINT profiles_display_name_bound CHECK (char_length(display_name) <= 64 AND display_name !~ '[[:cntrl:]]');
ALTER TABLE public.machines DROP CONSTRAINT IF EXISTS machines_name_bound,
  ADD CONSTRAINT machines_name_bound CHECK (char_length(name_ar) <= 64 AND name_ar !~ '[[:cntrl:]]');
ALTER TABLE public.clients DROP CONSTRAINT IF EXISTS clients_name_bound,
  ADD CONSTRAINT clients_name_bound CHECK (char_length(name_ar) <= 64 AND name_ar !~ '[[:cntrl:]]');
ALTER TABLE public.delivery_statuses DROP CONSTRAINT IF EXISTS delivery_statuses_name_bound,
  ADD CONSTRAINT delivery_statuses_name_bound CHECK (char_length(name_ar) <= 64 AND name_ar !~ '[[:cntrl:]]');
ALTER TABLE public.client_plans DROP CONSTRAINT IF EXISTS client_plans_target_bound,
  ADD CONSTRAINT client_plans_target_bound CHECK (target <= 1000000);
ALTER TABLE public.machine_targets DROP CONSTRAINT IF EXISTS machine_targets_minutes_bound,
  ADD CONSTRAINT machine_targets_minutes_bound CHECK (min_minutes BETWEEN 0 AND 59999 AND max_minutes BETWEEN 0 AND 59999);
