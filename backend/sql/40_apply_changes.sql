-- The remote procedure apply_changes: a list of changes, each {"table", "id", "op", "data"}, applied in
-- the caller's transaction or not at all. PUT inserts or replaces the row, PATCH sets the given columns,
-- DELETE soft-deletes where the table has deleted_at (and deletes elsewhere). A row is rewritten only when
-- its values change, so re-applying a list that was applied changes nothing. Refusals carry the SQLSTATEs
-- the upload connector sorts by: 42501, 22023 and constraint codes park a change; "not writable" retries.

-- Who may write a table: server_only, resource (with per-column resources), own_row, display_name_only.
CREATE TABLE IF NOT EXISTS app_private.table_policies (
  table_name text PRIMARY KEY,
  rule text NOT NULL CHECK (rule IN ('server_only', 'resource', 'own_row', 'display_name_only')),
  resource text,
  column_resources jsonb NOT NULL DEFAULT '{}'
);
INSERT INTO app_private.table_policies VALUES
  ('access_grants', 'server_only', NULL, '{}'),
  ('public_profiles', 'server_only', NULL, '{}'),
  ('delivery_events', 'server_only', NULL, '{}'),
  ('app_settings', 'resource', 'manage', '{}'),
  ('device_status', 'own_row', NULL, '{}'),
  ('profiles', 'display_name_only', 'manage', '{}'),
  ('machines', 'resource', 'manage', '{}'),
  ('machine_targets', 'resource', 'manage', '{}'),
  -- Review decisions on sessions belong to reviewers, whatever else an operator may change.
  ('machine_sessions', 'resource', 'operations',
   '{"conflict_status": "review", "conflict_reason": "review", "conflict_with": "review",
     "resolution": "review", "resolved_by": "review"}'),
  ('machine_phases', 'resource', 'operations', '{}'),
  ('phase_pauses', 'resource', 'operations', '{}'),
  ('clients', 'resource', 'manage', '{}'),
  ('client_plans', 'resource', 'manage', '{}'),
  ('delivery_statuses', 'resource', 'manage', '{}'),
  ('deliveries', 'resource', 'trucks', '{}'),
  ('delivery_prices', 'resource', 'module_finance', '{}'),
  ('plan_prices', 'resource', 'module_finance', '{}'),
  ('roles', 'resource', 'manage', '{}'),
  ('expenses_receipts', 'resource', 'module_finance', '{}'),
  ('receipt_images', 'resource', 'module_finance', '{}')
ON CONFLICT (table_name) DO UPDATE SET rule = excluded.rule, resource = excluded.resource,
  column_resources = excluded.column_resources;

-- The writable columns of the synced tables with their kinds (text, integer, real, json), as one object
-- {table: {column: kind}}. The server's own columns (in_history) are not writable.
CREATE OR REPLACE FUNCTION app_private.writable_columns() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_object_agg(t.table_name, t.columns), '{}')
  FROM (
    SELECT c.relname AS table_name, jsonb_object_agg(a.attname,
             CASE WHEN c.relname = 'app_settings' AND a.attname = 'value' THEN 'json'
                  WHEN a.atttypid = 'bigint'::regtype THEN 'integer'
                  WHEN a.atttypid = 'double precision'::regtype THEN 'real'
                  ELSE 'text' END) AS columns
    FROM pg_catalog.pg_class c
    JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
    JOIN app_private.table_policies p ON p.table_name = c.relname
    WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' AND a.attname NOT IN ('id', 'in_history')
    GROUP BY c.relname
  ) t
$$;

CREATE OR REPLACE FUNCTION app_private.refuse(code text, message text, detail text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = code, MESSAGE = message, DETAIL = coalesce(detail, '');
END $$;

CREATE OR REPLACE FUNCTION app_private.denied(table_name text, why text) RETURNS void
LANGUAGE sql AS $$ SELECT app_private.refuse('42501', 'permission denied for table ' || table_name, why) $$;

-- JSON as the local backend writes it: no spaces, object keys in code point order.
CREATE OR REPLACE FUNCTION app_private.compact_json(value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE jsonb_typeof(value)
    WHEN 'object' THEN '{' || coalesce((SELECT string_agg(to_json(key)::text || ':' || app_private.compact_json(v), ','
                                                          ORDER BY key COLLATE "C")
                                        FROM jsonb_each(value) AS e(key, v)), '') || '}'
    WHEN 'array' THEN '[' || coalesce((SELECT string_agg(app_private.compact_json(v), ',' ORDER BY n)
                                       FROM jsonb_array_elements(value) WITH ORDINALITY AS e(v, n)), '') || ']'
    ELSE value::text
  END
$$;

-- A JSON value as the column stores it (a JSON null for none).
CREATE OR REPLACE FUNCTION app_private.column_value(value jsonb, kind text, column_name text) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  t text := jsonb_typeof(value);
  s text;
  n numeric;
BEGIN
  IF value IS NULL OR t = 'null' THEN RETURN 'null'; END IF;
  IF kind = 'integer' THEN
    IF t = 'string' THEN
      s := btrim(value #>> '{}');
      IF s !~ '^[+-]?[0-9]+$' OR length(ltrim(s, '+-0')) > 19 THEN
        PERFORM app_private.refuse('22P02', format('invalid input syntax for type bigint: "%s"', value #>> '{}'),
                                   'column ' || column_name);
      END IF;
      BEGIN
        RETURN to_jsonb(s::bigint);
      EXCEPTION WHEN numeric_value_out_of_range THEN
        PERFORM app_private.refuse('22P02', format('invalid input syntax for type bigint: "%s"', value #>> '{}'),
                                   'column ' || column_name);
      END;
    END IF;
    IF t <> 'number' THEN
      PERFORM app_private.refuse('22P02', format('invalid input syntax for type bigint: "%s"', value::text),
                                 'column ' || column_name);
    END IF;
    n := value::numeric;
    IF n <> trunc(n) THEN
      PERFORM app_private.refuse('22P02', format('invalid input syntax for type bigint: "%s"', value::text),
                                 'column ' || column_name);
    END IF;
    IF n >= 9223372036854775808 OR n < -9223372036854775808 THEN
      PERFORM app_private.refuse('22003', 'value is out of range for type bigint', 'column ' || column_name);
    END IF;
    RETURN to_jsonb(n::bigint);
  ELSIF kind = 'real' THEN
    BEGIN
      IF t = 'string' THEN
        IF btrim(value #>> '{}') ~* '^[+-]?(inf|infinity|nan)$' THEN RAISE invalid_text_representation; END IF;
        RETURN to_jsonb(btrim(value #>> '{}')::double precision);
      ELSIF t = 'number' THEN
        RETURN to_jsonb((value::numeric)::double precision);
      END IF;
    EXCEPTION WHEN invalid_text_representation OR numeric_value_out_of_range THEN
      NULL;
    END;
    PERFORM app_private.refuse('22P02', format('invalid input syntax for type double precision: "%s"', value #>> '{}'),
                               'column ' || column_name);
  END IF;
  s := CASE WHEN kind = 'text' AND t = 'string' THEN value #>> '{}' ELSE app_private.compact_json(value) END;
  IF length(s) > 65536 THEN
    PERFORM app_private.refuse('22001', 'value too long for type text',
                               'column ' || column_name || ' holds at most 65536 characters');
  END IF;
  RETURN to_jsonb(s);
END $$;

CREATE OR REPLACE FUNCTION app_private.is_neutral(column_name text, value jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT value IS NULL OR jsonb_typeof(value) = 'null' OR (column_name = 'conflict_status' AND value = '"none"')
$$;

-- Both NULL, or the same value.
CREATE OR REPLACE FUNCTION app_private.same_value(a jsonb, b jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(a, 'null') = coalesce(b, 'null')
$$;

-- Overlapping cook sessions on one machine: the later-started of two overlapping counting sessions is
-- flagged with conflict_with naming the earlier one; a session with a resolution is never flagged again.
CREATE OR REPLACE FUNCTION app_private.session_counts(s jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_typeof(coalesce(s -> 'deleted_at', 'null')) = 'null'
     AND coalesce(s ->> 'conflict_status', '') <> 'flagged'
     AND coalesce(s ->> 'resolution', '') NOT IN ('mistake', 'swapped')
$$;

-- The counting sessions on the session's machine that overlap it, earliest first.
CREATE OR REPLACE FUNCTION app_private.session_overlaps(session_id text, s jsonb)
RETURNS TABLE (id text, started_at bigint, resolved boolean)
LANGUAGE sql STABLE AS $$
  -- Found whole before they are put in order: planned under a caller's LIMIT, the look-up would walk the
  -- machine's sessions in start order hoping for an early match, which for a new session at the end of a
  -- long history is every session (over the statement timeout, depending on the table's sampled stats).
  WITH found AS MATERIALIZED (
    SELECT m.id, m.started_at, m.resolution IS NOT NULL AS resolved
    FROM public.machine_sessions m
    WHERE s ->> 'started_at' IS NOT NULL AND s ->> 'machine_id' IS NOT NULL
      AND m.machine_id = s ->> 'machine_id' AND m.id <> session_id
      AND m.started_at < coalesce((s ->> 'ended_at')::bigint, 9223372036854775807)
      AND (m.ended_at IS NULL OR m.ended_at > (s ->> 'started_at')::bigint)
      AND m.deleted_at IS NULL AND (m.conflict_status IS NULL OR m.conflict_status <> 'flagged')
      AND (m.resolution IS NULL OR m.resolution NOT IN ('mistake', 'swapped'))
  )
  SELECT id, started_at, resolved FROM found ORDER BY started_at, id
$$;

-- The look-ups below are planned for each call's own machine and times: a plan cached for any values
-- would walk the start time index over every session.
CREATE OR REPLACE FUNCTION app_private.settle_session(session_id text, s jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SET plan_cache_mode = force_custom_plan AS $$
DECLARE
  other record;
BEGIN
  IF s ->> 'resolution' IS NOT NULL OR NOT app_private.session_counts(s) THEN RETURN s; END IF;
  SELECT * INTO other FROM app_private.session_overlaps(session_id, s) o LIMIT 1;
  IF FOUND AND other.started_at <= (s ->> 'started_at')::bigint THEN
    RETURN s || jsonb_build_object('conflict_status', 'flagged', 'conflict_with', other.id,
                                   'conflict_reason', 'overlap');
  END IF;
  RETURN s;
END $$;

CREATE OR REPLACE FUNCTION app_private.flag_later_sessions(session_id text, s jsonb) RETURNS void
LANGUAGE plpgsql SET plan_cache_mode = force_custom_plan AS $$
BEGIN
  IF NOT app_private.session_counts(s) THEN RETURN; END IF;
  UPDATE public.machine_sessions m
     SET conflict_status = 'flagged', conflict_with = session_id, conflict_reason = 'overlap'
    FROM app_private.session_overlaps(session_id, s) o
   WHERE m.id = o.id AND o.started_at > (s ->> 'started_at')::bigint AND NOT o.resolved;
END $$;

-- A pause still open under a phase or a session that has ended closes at that end: the device that ended
-- the session may never have seen a pause made offline on another one.
CREATE OR REPLACE FUNCTION app_private.close_ended_pauses(session_id text) RETURNS void
LANGUAGE sql AS $$
  UPDATE public.phase_pauses p
     SET resumed_at = greatest(p.paused_at, coalesce(f.ended_at, s.ended_at))
    FROM public.machine_phases f JOIN public.machine_sessions s ON s.id = f.session_id
   WHERE p.phase_id = f.id AND f.session_id = close_ended_pauses.session_id
     AND p.resumed_at IS NULL AND p.deleted_at IS NULL AND coalesce(f.ended_at, s.ended_at) IS NOT NULL
$$;

-- What a device may write into receipt_images: the id names the photo's files, so it is a UUID; the
-- storage paths are the writer's own folder and that id; the reading columns belong to the backend
-- (ocr_status only to "none" or "pending"). A PUT that leaves them out keeps them. Returns the data.
CREATE OR REPLACE FUNCTION app_private.check_receipt_image(image_id text, is_put boolean, data jsonb, before jsonb, uid text)
RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE
  col text;
  given jsonb;
  stored jsonb;
  suffix text;
BEGIN
  IF image_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$' THEN
    PERFORM app_private.refuse('22023', 'receipt_images ids must be UUIDs');
  END IF;
  FOREACH col IN ARRAY ARRAY['ocr_result', 'ocr_error', 'ocr_status'] LOOP
    stored := coalesce(before -> col, 'null');
    IF NOT data ? col THEN
      IF is_put AND before IS NOT NULL THEN data := data || jsonb_build_object(col, stored); END IF;
      CONTINUE;
    END IF;
    given := data -> col;
    CONTINUE WHEN app_private.same_value(given, stored);
    IF col = 'ocr_status' THEN
      IF jsonb_typeof(given) <> 'null' AND given #>> '{}' NOT IN ('none', 'pending') THEN
        PERFORM app_private.denied('receipt_images', 'ocr_status may only be set to none or pending');
      END IF;
      CONTINUE;
    END IF;
    PERFORM app_private.denied('receipt_images', col || ' is written by the backend');
  END LOOP;
  FOR col, suffix IN VALUES ('storage_path', '.jpg'), ('thumbnail_storage_path', '_t.jpg') LOOP
    CONTINUE WHEN NOT data ? col;
    given := data -> col;
    CONTINUE WHEN jsonb_typeof(given) = 'null' OR (before IS NOT NULL AND app_private.same_value(given, before -> col));
    IF given #>> '{}' <> uid || '/' || image_id || suffix THEN
      PERFORM app_private.denied('receipt_images', col || ' must be the writer''s folder and the photo''s id');
    END IF;
  END LOOP;
  RETURN data;
END $$;

CREATE OR REPLACE FUNCTION app_private.authorize(tbl text, op text, data jsonb, before jsonb, resources text[], uid text)
RETURNS void LANGUAGE plpgsql STABLE AS $$
DECLARE
  policy app_private.table_policies;
  needs_table boolean := op <> 'PATCH';
  col text;
  needed text;
  value jsonb;
  changes boolean;
BEGIN
  IF NOT 'core' = ANY (resources) THEN PERFORM app_private.denied(tbl, 'the account is not active'); END IF;
  SELECT * INTO policy FROM app_private.table_policies WHERE table_name = tbl;
  IF NOT FOUND OR policy.rule = 'server_only' THEN
    PERFORM app_private.denied(tbl, 'written by the server only');
  ELSIF policy.rule = 'own_row' THEN
    IF NOT (before IS NULL OR before ->> 'user_id' IS NOT DISTINCT FROM uid)
       OR NOT (CASE WHEN data ? 'user_id' THEN coalesce(data ->> 'user_id' = uid, false) ELSE op <> 'PUT' END) THEN
      PERFORM app_private.denied(tbl, 'a row of another user');
    END IF;
    RETURN;
  ELSIF policy.rule = 'display_name_only' THEN
    IF NOT policy.resource = ANY (resources) THEN PERFORM app_private.denied(tbl, 'needs ' || policy.resource); END IF;
    IF op <> 'PATCH' OR (SELECT array_agg(k) FROM jsonb_object_keys(data) k) IS DISTINCT FROM ARRAY['display_name'] THEN
      PERFORM app_private.denied(tbl, 'only the display name may change');
    END IF;
    RETURN;
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_object_keys(data) k WHERE NOT policy.column_resources ? k) THEN
    needs_table := true;
  END IF;
  -- A guarded column changes when its new value differs from the stored one; a PUT over a stored row
  -- sets every column it leaves out to NULL, so those are compared too. A new row may carry neutral values.
  FOR col, needed IN SELECT key, v #>> '{}' FROM jsonb_each(policy.column_resources) AS e(key, v) ORDER BY key LOOP
    CONTINUE WHEN NOT data ? col AND (op <> 'PUT' OR before IS NULL);
    value := coalesce(data -> col, 'null');
    IF before IS NOT NULL THEN
      changes := NOT app_private.same_value(before -> col, value)
                 AND NOT (app_private.is_neutral(col, value) AND app_private.is_neutral(col, before -> col));
    ELSE
      changes := NOT app_private.is_neutral(col, value);
    END IF;
    IF changes AND NOT needed = ANY (resources) THEN
      PERFORM app_private.denied(tbl, 'column ' || col || ' needs ' || needed);
    END IF;
  END LOOP;
  IF needs_table AND NOT policy.resource = ANY (resources) THEN
    PERFORM app_private.denied(tbl, 'needs ' || policy.resource);
  END IF;
END $$;

-- Writes the row `after` (every column) unless it equals `before`.
CREATE OR REPLACE FUNCTION app_private.write_row(tbl text, row_id text, before jsonb, after jsonb) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  cols text;
BEGIN
  IF before IS NOT NULL AND before = after THEN RETURN; END IF;
  SELECT string_agg(format('%I', k), ', ') INTO cols FROM jsonb_object_keys(after) k;
  IF before IS NULL THEN
    EXECUTE format('INSERT INTO public.%1$I (id, %2$s) SELECT $1, %2$s FROM jsonb_populate_record(NULL::public.%1$I, $2)',
                   tbl, cols) USING row_id, after;
  ELSE
    EXECUTE format('UPDATE public.%1$I SET (%2$s) = (SELECT %2$s FROM jsonb_populate_record(NULL::public.%1$I, $2))'
                   ' WHERE id = $1', tbl, cols) USING row_id, after;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION public.apply_changes(changes jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  uid text := auth.uid()::text;
  columns jsonb := app_private.writable_columns();
  parsed jsonb[] := ARRAY[]::jsonb[];
  n integer;
  change jsonb;
  i integer := 0;
  tbl text;
  row_id text;
  op text;
  data jsonb;
  clean jsonb;
  k text;
  v jsonb;
  resources text[];
  before jsonb;
  after jsonb;
  -- Each change's row as it was before the change, and the position of the first change of the same
  -- row: the row as it was when the call began. Arrays filled in place, so a long list is not copied
  -- again with each change.
  befores jsonb[] := ARRAY[]::jsonb[];
  first_of integer[];
  start jsonb;
  deleted_at jsonb;
  delivery_ids text[] := ARRAY[]::text[];
  delivery_starts jsonb[] := ARRAY[]::jsonb[];
  retimed boolean;
  now_row jsonb;
  touches_accounts boolean := false;
BEGIN
  IF changes IS NULL OR jsonb_typeof(changes) <> 'array' THEN
    PERFORM app_private.refuse('22023', '"changes" must be a list of changes');
  END IF;
  -- Longer lists are refused whole: one call holds its locks while it runs. The body's bound is the
  -- local backend's (8 MiB); the app sends at most half of it a call.
  IF jsonb_array_length(changes) > 2000 THEN
    PERFORM app_private.refuse('54000', format('too many changes in one call: %s, at most 2000',
                                               jsonb_array_length(changes)));
  END IF;
  IF octet_length(changes::text) > 8388608 THEN
    PERFORM app_private.refuse('54000', 'the changes are larger than 8388608 bytes');
  END IF;

  -- Every change is read before any is applied, so a malformed list changes nothing.
  FOR change IN SELECT value FROM jsonb_array_elements(changes) LOOP
    IF jsonb_typeof(change) <> 'object' THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: not an object', i));
    END IF;
    IF jsonb_typeof(change -> 'table') IS DISTINCT FROM 'string' THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: "table" must be a text', i));
    END IF;
    row_id := change ->> 'id';
    IF jsonb_typeof(change -> 'id') IS DISTINCT FROM 'string' OR row_id = '' THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: "id" must be a non-empty text', i));
    END IF;
    -- Ids are looked up on every write and sent to every device: short, and free of control characters.
    IF length(row_id) > 64 THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: "id" is longer than 64 characters', i));
    END IF;
    IF row_id ~ '[\x01-\x1f\x7f-\x9f]' THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: "id" holds a control character', i));
    END IF;
    IF jsonb_typeof(change -> 'op') IS DISTINCT FROM 'string' THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: "op" must be a text', i));
    END IF;
    data := change -> 'data';
    IF data IS NOT NULL AND jsonb_typeof(data) NOT IN ('object', 'null') THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: "data" must be an object', i));
    END IF;
    IF data IS NULL OR jsonb_typeof(data) = 'null' THEN data := '{}'; END IF;
    tbl := change ->> 'table';
    -- The app may know tables and columns this backend does not yet have; it retries later.
    IF NOT columns ? tbl THEN PERFORM app_private.refuse('P0001', 'Table not writable: ' || tbl); END IF;
    op := change ->> 'op';
    IF op NOT IN ('PUT', 'PATCH', 'DELETE') THEN
      PERFORM app_private.refuse('22023', format('invalid change at position %s: unknown operation %s', i, op));
    END IF;
    clean := '{}';
    FOR k, v IN SELECT key, value FROM jsonb_each(data) LOOP
      IF k = 'id' THEN
        IF v IS DISTINCT FROM to_jsonb(row_id) THEN
          PERFORM app_private.refuse('22023', format('invalid change at position %s: "data" names another id', i));
        END IF;
        CONTINUE;
      END IF;
      IF NOT columns -> tbl ? k THEN PERFORM app_private.refuse('P0001', 'Column not writable: ' || tbl || '.' || k); END IF;
      clean := clean || jsonb_build_object(k, app_private.column_value(v, columns -> tbl ->> k, tbl || '.' || k));
    END LOOP;
    parsed[i + 1] := jsonb_build_object('table', tbl, 'id', row_id, 'op', op, 'data', clean);
    touches_accounts := touches_accounts OR tbl IN ('roles', 'profiles');
    i := i + 1;
  END LOOP;
  SELECT array_agg(f ORDER BY p) INTO first_of
  FROM (SELECT p, min(p) OVER (PARTITION BY e ->> 'table', e ->> 'id') AS f
        FROM unnest(parsed) WITH ORDINALITY AS u(e, p)) x;

  -- Two managers switching each other off at once: the second call waits, then sees the first one's.
  IF touches_accounts THEN PERFORM app_private.lock_accounts(); END IF;
  resources := app_private.caller_resources();
  FOR n IN 1 .. i LOOP
    change := parsed[n];
    tbl := change ->> 'table';
    row_id := change ->> 'id';
    op := change ->> 'op';
    data := change -> 'data';
    EXECUTE format('SELECT to_jsonb(t) - ''id'' - ''in_history'' FROM public.%I t WHERE id = $1 FOR UPDATE', tbl)
      INTO before USING row_id;
    befores[n] := coalesce(before, 'null');

    -- A guarded column the caller may not change keeps its stored value where the change brings no value
    -- of its own (a neutral one, or none in a PUT): a replayed list or a device that never saw the server's
    -- flag or a reviewer's decision changes nothing there, and the rest of the change applies.
    IF before IS NOT NULL THEN
      FOR k, v IN SELECT key, value FROM app_private.table_policies p, jsonb_each(p.column_resources)
                  WHERE p.table_name = tbl LOOP
        CONTINUE WHEN (v #>> '{}') = ANY (resources);
        CONTINUE WHEN CASE WHEN data ? k THEN NOT app_private.is_neutral(k, data -> k) ELSE op <> 'PUT' END;
        data := data || jsonb_build_object(k, before -> k);
      END LOOP;
    END IF;
    IF tbl = 'receipt_images' THEN
      data := app_private.check_receipt_image(row_id, op = 'PUT', data, before, uid);
    END IF;
    PERFORM app_private.authorize(tbl, op, data, before, resources, uid);

    IF op = 'DELETE' THEN
      CONTINUE WHEN before IS NULL;
      IF NOT columns -> tbl ? 'deleted_at' THEN
        EXECUTE format('DELETE FROM public.%I WHERE id = $1', tbl) USING row_id;
      ELSIF jsonb_typeof(before -> 'deleted_at') = 'null' THEN
        -- A row that was already deleted when the call began keeps its time, so a replayed list that
        -- revives and deletes it again leaves it as it was.
        start := befores[first_of[n]];
        deleted_at := CASE WHEN jsonb_typeof(start) = 'object' THEN start -> 'deleted_at' ELSE 'null' END;
        IF jsonb_typeof(deleted_at) = 'null' THEN deleted_at := to_jsonb(app_private.now_ms()); END IF;
        PERFORM app_private.write_row(tbl, row_id, before, before || jsonb_build_object('deleted_at', deleted_at));
      END IF;
    ELSE
      CONTINUE WHEN op = 'PATCH' AND before IS NULL;  -- like an UPDATE that matches no row
      after := (SELECT jsonb_object_agg(key, 'null'::jsonb) FROM jsonb_object_keys(columns -> tbl) key);
      IF op = 'PATCH' THEN after := after || before; END IF;
      after := after || data;
      retimed := op = 'PUT' OR data ?| ARRAY['started_at', 'ended_at', 'machine_id'];
      IF tbl = 'machine_sessions' AND retimed THEN
        -- Calls writing one machine's sessions at once would each miss the other's overlap.
        PERFORM pg_advisory_xact_lock(hashtext('machine_sessions ' || coalesce(after ->> 'machine_id', '')));
        after := app_private.settle_session(row_id, after);
      END IF;
      PERFORM app_private.write_row(tbl, row_id, before, after);
      IF tbl = 'machine_sessions' AND retimed THEN PERFORM app_private.flag_later_sessions(row_id, after); END IF;
      IF tbl IN ('machine_sessions', 'machine_phases', 'phase_pauses') THEN
        PERFORM app_private.close_ended_pauses(CASE tbl
          WHEN 'machine_sessions' THEN row_id
          WHEN 'machine_phases' THEN after ->> 'session_id'
          ELSE (SELECT f.session_id FROM public.machine_phases f WHERE f.id = after ->> 'phase_id') END);
      END IF;
      IF tbl = 'deliveries' AND NOT row_id = ANY (delivery_ids) THEN
        delivery_ids := delivery_ids || row_id;
        delivery_starts := delivery_starts || befores[first_of[n]];
      END IF;
    END IF;
  END LOOP;

  -- Two managers offline may each switch the other off: whichever list arrives second is refused.
  IF touches_accounts AND NOT EXISTS (
       SELECT 1 FROM public.profiles p JOIN public.roles r ON r.id = p.role_id
       WHERE p.active = 1 AND r.can_manage = 1) THEN
    PERFORM app_private.denied('roles', 'no active user able to manage accounts would be left');
  END IF;

  -- One event per delivery whose status, or the time it was set, differs from what it was when the call
  -- began; never timed before the delivery's previous event, so the history reads in the order applied.
  FOR n IN 1 .. coalesce(array_length(delivery_ids, 1), 0) LOOP
    row_id := delivery_ids[n];
    SELECT to_jsonb(d) INTO now_row FROM public.deliveries d WHERE d.id = row_id;
    CONTINUE WHEN now_row IS NULL;
    start := delivery_starts[n];
    CONTINUE WHEN jsonb_typeof(start) = 'object' AND app_private.same_value(start -> 'status_id', now_row -> 'status_id')
                  AND app_private.same_value(start -> 'status_changed_at', now_row -> 'status_changed_at');
    INSERT INTO public.delivery_events (id, delivery_id, from_status_id, to_status_id, changed_by, changed_at)
    VALUES (gen_random_uuid()::text, row_id,
            CASE WHEN jsonb_typeof(start) = 'object' THEN start ->> 'status_id' END,
            now_row ->> 'status_id', uid,
            greatest(coalesce((now_row ->> 'status_changed_at')::bigint, app_private.now_ms()),
                     (SELECT max(e.changed_at) + 1 FROM public.delivery_events e WHERE e.delivery_id = row_id)));
  END LOOP;

  -- References are checked here, so a broken one is this call's refusal.
  SET CONSTRAINTS ALL IMMEDIATE;
  RETURN jsonb_build_object('applied', i);
END $$;
REVOKE ALL ON FUNCTION public.apply_changes(jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.apply_changes(jsonb) TO authenticated;
