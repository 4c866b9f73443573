-- Access from roles: a user's resources are "core" while the profile is active, plus one resource per
-- role flag. They are kept as the user's access_grants rows (which replicate to the user's devices),
-- and each profile's display name in public_profiles, by triggers, whoever writes the rows.
CREATE TABLE IF NOT EXISTS app_private.role_flags (
  position integer PRIMARY KEY,
  flag text NOT NULL UNIQUE,
  resource text NOT NULL UNIQUE
);
INSERT INTO app_private.role_flags VALUES
  (1, 'can_view_dashboard', 'dashboard'),
  (2, 'can_view_trucks', 'trucks'),
  (3, 'can_view_stopwatch', 'operations'),
  (4, 'can_export', 'export'),
  (5, 'can_review_conflicts', 'review'),
  (6, 'can_manage', 'manage'),
  (7, 'can_view_receipts', 'module_finance')
ON CONFLICT (position) DO UPDATE SET flag = excluded.flag, resource = excluded.resource;

-- The resources a profile's row and its role's row give, "core" first, then in flag order.
CREATE OR REPLACE FUNCTION app_private.resources_for(profile jsonb, role jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN profile IS NULL THEN ARRAY[]::text[] ELSE
    (CASE WHEN profile -> 'active' = '1' THEN ARRAY['core'] ELSE ARRAY[]::text[] END) ||
    coalesce((SELECT array_agg(f.resource ORDER BY f.position) FROM app_private.role_flags f
              WHERE role IS NOT NULL AND role -> f.flag = '1'), ARRAY[]::text[])
  END
$$;

-- What the sync service's rules gate buckets on, one row per user and gate: "core" while the user has
-- "core", "finance" while the user has both "core" and "module_finance". Never read through the API.
CREATE TABLE IF NOT EXISTS public.sync_gates (
  id text PRIMARY KEY,
  user_id text NOT NULL,
  gate text NOT NULL
);
ALTER TABLE public.sync_gates ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.sync_gates FROM PUBLIC, anon, authenticated;
-- Every account refresh rewrites one user's gates.
CREATE INDEX IF NOT EXISTS sync_gates_user ON public.sync_gates (user_id);

-- A grant's id follows from its user and resource (the local backend's ids), so a grant taken away
-- and given back keeps its id.
CREATE OR REPLACE FUNCTION app_private.grant_id(user_id text, resource text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT extensions.uuid_generate_v5('d525f030-c3d7-422c-a661-25876067982d'::uuid, user_id || '|' || resource)::text
$$;

CREATE OR REPLACE FUNCTION app_private.refresh_user(uid text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  profile jsonb;
  role jsonb;
  wanted text[];
  gates text[];
BEGIN
  SELECT to_jsonb(p) INTO profile FROM public.profiles p WHERE p.id = uid;
  IF profile IS NOT NULL AND profile ->> 'role_id' IS NOT NULL THEN
    SELECT to_jsonb(r) INTO role FROM public.roles r WHERE r.id = profile ->> 'role_id';
  END IF;
  wanted := app_private.resources_for(profile, role);
  gates := CASE WHEN 'core' = ANY (wanted) THEN ARRAY['core'] ELSE ARRAY[]::text[] END ||
           CASE WHEN 'core' = ANY (wanted) AND 'module_finance' = ANY (wanted) THEN ARRAY['finance'] ELSE ARRAY[]::text[] END;
  DELETE FROM public.access_grants g WHERE g.user_id = uid AND NOT (g.resource = ANY (wanted));
  INSERT INTO public.access_grants (id, user_id, resource)
    SELECT app_private.grant_id(uid, w), uid, w FROM unnest(wanted) AS w
    ON CONFLICT (id) DO NOTHING;
  DELETE FROM public.sync_gates s WHERE s.user_id = uid AND NOT (s.gate = ANY (gates));
  INSERT INTO public.sync_gates (id, user_id, gate)
    SELECT uid || '|' || gate, uid, gate FROM unnest(gates) AS gate
    ON CONFLICT (id) DO NOTHING;
  IF profile IS NULL THEN
    DELETE FROM public.public_profiles WHERE id = uid;
  ELSE
    INSERT INTO public.public_profiles (id, display_name) VALUES (uid, profile ->> 'display_name')
      ON CONFLICT (id) DO UPDATE SET display_name = excluded.display_name
      WHERE public_profiles.display_name IS DISTINCT FROM excluded.display_name;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION app_private.profiles_changed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE') THEN PERFORM app_private.refresh_user(OLD.id); END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') AND (TG_OP = 'INSERT' OR NEW.id <> OLD.id) THEN
    PERFORM app_private.refresh_user(NEW.id);
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER profiles_changed AFTER INSERT OR UPDATE OR DELETE ON public.profiles
  FOR EACH ROW EXECUTE FUNCTION app_private.profiles_changed();

CREATE OR REPLACE FUNCTION app_private.roles_changed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  uid text;
BEGIN
  FOR uid IN SELECT p.id FROM public.profiles p
             WHERE p.role_id IN (CASE WHEN TG_OP <> 'INSERT' THEN OLD.id END, CASE WHEN TG_OP <> 'DELETE' THEN NEW.id END)
  LOOP
    PERFORM app_private.refresh_user(uid);
  END LOOP;
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER roles_changed AFTER INSERT OR UPDATE OR DELETE ON public.roles
  FOR EACH ROW EXECUTE FUNCTION app_private.roles_changed();

-- The caller's resources in the fixed order. A suspended user's token still reaches it: the answer,
-- without "core", is what makes the device wipe its data.
CREATE OR REPLACE FUNCTION app_private.caller_resources() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
  SELECT coalesce(array_agg(g.resource ORDER BY
           CASE WHEN g.resource = 'core' THEN 0 ELSE coalesce(f.position, 1000) END), ARRAY[]::text[])
  FROM public.access_grants g LEFT JOIN app_private.role_flags f ON f.resource = g.resource
  WHERE g.user_id = auth.uid()::text
    AND (g.resource = 'core' OR f.resource IS NOT NULL)
$$;

CREATE OR REPLACE FUNCTION app_private.has_resource(resource text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
  SELECT EXISTS (SELECT 1 FROM public.access_grants g WHERE g.user_id = auth.uid()::text AND g.resource = $1)
$$;

-- Who may change accounts (a SECURITY DEFINER function that does checks it first, so that a wrong
-- grant alone hands out nothing): the platform's service role, as the request's token names it; a
-- signed-in user with "manage" while active; or, outside any request, a member of the bundle's owner
-- (an administrator at the SQL prompt).
CREATE OR REPLACE FUNCTION app_private.may_change_accounts() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
  SELECT CASE
    WHEN nullif(current_setting('request.jwt.claims', true), '') IS NOT NULL THEN
      coalesce(nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role' = 'service_role', false)
      OR (app_private.has_resource('core') AND app_private.has_resource('manage'))
    ELSE pg_has_role(session_user, (SELECT n.nspowner FROM pg_namespace n WHERE n.nspname = 'app_private'), 'MEMBER')
  END
$$;

-- Changes to who may manage take this lock first and hold it to their commit, so that two managers
-- switching each other off at the same moment are checked one after the other.
CREATE OR REPLACE FUNCTION app_private.lock_accounts() RETURNS void
LANGUAGE sql AS $$ SELECT pg_advisory_xact_lock(hashtext('tarvesk accounts')) $$;

CREATE OR REPLACE FUNCTION public.my_access() RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
  SELECT to_jsonb(app_private.caller_resources())
$$;
REVOKE ALL ON FUNCTION public.my_access() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.my_access() TO authenticated;
GRANT USAGE ON SCHEMA app_private TO authenticated;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA app_private FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION app_private.has_resource(text) TO authenticated;
