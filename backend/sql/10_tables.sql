-- The synced tables, column for column as the devices hold them (text, bigint for INTEGER, double
-- precision for REAL), with the local backend's required columns and references. The tests compare
-- these tables with the schema the application links, so a column added there fails them until it is
-- added here.
CREATE SCHEMA IF NOT EXISTS extensions;
CREATE EXTENSION IF NOT EXISTS "uuid-ossp" WITH SCHEMA extensions;
CREATE SCHEMA IF NOT EXISTS app_private;
REVOKE ALL ON SCHEMA app_private FROM PUBLIC;

CREATE TABLE public.access_grants (
  id text PRIMARY KEY,
  user_id text NOT NULL,
  resource text NOT NULL
);
CREATE TABLE public.app_settings (
  id text PRIMARY KEY,
  "key" text NOT NULL,
  value text,
  deleted_at bigint
);
CREATE TABLE public.device_status (
  id text PRIMARY KEY,
  user_id text,
  device_id text,
  app_flavor text,
  app_version text,
  last_synced_at bigint,
  deleted_at bigint
);
CREATE TABLE public.profiles (
  id text PRIMARY KEY,
  username text,
  display_name text,
  role_id text,
  active bigint
);
CREATE TABLE public.public_profiles (
  id text PRIMARY KEY,
  display_name text
);
CREATE TABLE public.machines (
  id text PRIMARY KEY,
  code text,
  name_ar text,
  sort_order bigint,
  active bigint,
  deleted_at bigint
);
CREATE TABLE public.machine_targets (
  id text PRIMARY KEY,
  machine_id text NOT NULL,
  session_type text,
  phase text,
  min_minutes bigint,
  max_minutes bigint,
  source text,
  deleted_at bigint
);
CREATE TABLE public.machine_sessions (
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
CREATE TABLE public.machine_phases (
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
CREATE TABLE public.phase_pauses (
  id text PRIMARY KEY,
  phase_id text NOT NULL,
  paused_at bigint NOT NULL,
  resumed_at bigint,
  reason text,
  note text,
  deleted_at bigint
);
CREATE TABLE public.clients (
  id text PRIMARY KEY,
  name_ar text,
  sort_order bigint,
  active bigint,
  deleted_at bigint
);
CREATE TABLE public.client_plans (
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
CREATE TABLE public.delivery_statuses (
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
CREATE TABLE public.deliveries (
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
CREATE TABLE public.delivery_prices (
  id text PRIMARY KEY,
  price_per_ton double precision,
  created_at bigint,
  deleted_at bigint
);
CREATE TABLE public.plan_prices (
  id text PRIMARY KEY,
  price_per_ton double precision,
  created_at bigint,
  deleted_at bigint
);
CREATE TABLE public.delivery_events (
  id text PRIMARY KEY,
  delivery_id text NOT NULL,
  from_status_id text,
  to_status_id text,
  changed_by text,
  changed_at bigint
);
CREATE TABLE public.roles (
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
CREATE TABLE public.expenses_receipts (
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
CREATE TABLE public.receipt_images (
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
ALTER TABLE public.machine_targets ADD FOREIGN KEY (machine_id) REFERENCES public.machines (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.machine_sessions ADD FOREIGN KEY (machine_id) REFERENCES public.machines (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.machine_phases ADD FOREIGN KEY (session_id) REFERENCES public.machine_sessions (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.phase_pauses ADD FOREIGN KEY (phase_id) REFERENCES public.machine_phases (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.client_plans ADD FOREIGN KEY (client_id) REFERENCES public.clients (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.deliveries ADD FOREIGN KEY (client_id) REFERENCES public.clients (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.deliveries ADD FOREIGN KEY (plan_id) REFERENCES public.client_plans (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.deliveries ADD FOREIGN KEY (status_id) REFERENCES public.delivery_statuses (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.delivery_prices ADD FOREIGN KEY (id) REFERENCES public.deliveries (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.plan_prices ADD FOREIGN KEY (id) REFERENCES public.client_plans (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.delivery_events ADD FOREIGN KEY (delivery_id) REFERENCES public.deliveries (id) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE public.profiles ADD FOREIGN KEY (role_id) REFERENCES public.roles (id) DEFERRABLE INITIALLY DEFERRED;

-- The indexes the devices have, under the same names, and the server's own.
CREATE INDEX machine_sessions_production_date ON public.machine_sessions (production_date);
CREATE INDEX machine_sessions_machine ON public.machine_sessions (machine_id, started_at);
CREATE INDEX machine_sessions_ended_at ON public.machine_sessions (ended_at);
CREATE INDEX machine_sessions_conflict_status ON public.machine_sessions (conflict_status);
CREATE INDEX machine_sessions_started_at ON public.machine_sessions (started_at);
CREATE INDEX machine_phases_session ON public.machine_phases (session_id);
CREATE INDEX phase_pauses_phase ON public.phase_pauses (phase_id);
CREATE INDEX deliveries_scheduled_date ON public.deliveries (scheduled_date);
CREATE INDEX deliveries_client ON public.deliveries (client_id, scheduled_date);
CREATE INDEX delivery_events_delivery ON public.delivery_events (delivery_id);
CREATE INDEX expenses_receipts_date ON public.expenses_receipts (date);
CREATE INDEX expenses_receipts_reference ON public.expenses_receipts (reference_no);
CREATE INDEX expenses_receipts_image ON public.expenses_receipts (image_id);
CREATE UNIQUE INDEX app_settings_live_key ON public.app_settings ("key") WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX profiles_username ON public.profiles (username);
CREATE UNIQUE INDEX access_grants_user_resource ON public.access_grants (user_id, resource);
-- What the administration screens keep: batch labels are made of a machine's code, so two live machines
-- never share one; names stand on one line of a list; plan targets and target times stay in range.
CREATE UNIQUE INDEX machines_live_code ON public.machines (code) WHERE deleted_at IS NULL;
ALTER TABLE public.profiles ADD CONSTRAINT profiles_display_name_bound
  CHECK (char_length(display_name) <= 64 AND display_name !~ '[[:cntrl:]]');
ALTER TABLE public.machines ADD CONSTRAINT machines_name_bound
  CHECK (char_length(name_ar) <= 64 AND name_ar !~ '[[:cntrl:]]');
ALTER TABLE public.clients ADD CONSTRAINT clients_name_bound
  CHECK (char_length(name_ar) <= 64 AND name_ar !~ '[[:cntrl:]]');
ALTER TABLE public.delivery_statuses ADD CONSTRAINT delivery_statuses_name_bound
  CHECK (char_length(name_ar) <= 64 AND name_ar !~ '[[:cntrl:]]');
ALTER TABLE public.client_plans ADD CONSTRAINT client_plans_target_bound CHECK (target <= 1000000);
ALTER TABLE public.machine_targets ADD CONSTRAINT machine_targets_minutes_bound
  CHECK (min_minutes BETWEEN 0 AND 59999 AND max_minutes BETWEEN 0 AND 59999);
CREATE INDEX profiles_role ON public.profiles (role_id);
CREATE INDEX machine_sessions_machine_end ON public.machine_sessions (machine_id, ended_at);
