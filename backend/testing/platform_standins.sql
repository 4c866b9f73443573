-- What the hosted platform sets up in a new project's database and the bundle relies on, for a plain
-- PostgreSQL in the tests; run by the cluster's superuser after platform_roles.sql, before the bundle
-- is loaded by the database's owner (plant_owner, who is no superuser). Never deployed. Written from
-- the platform's published documentation; each point names its page.

-- "Securing your API" and "Postgres Roles": every API role may use schema public, and what the
-- project's owner creates there is open to all of them by default (ALL on tables and sequences,
-- EXECUTE on functions), row security being what keeps rows apart.
GRANT USAGE ON SCHEMA public TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE plant_owner IN SCHEMA public GRANT ALL ON TABLES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE plant_owner IN SCHEMA public GRANT ALL ON SEQUENCES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE plant_owner IN SCHEMA public GRANT EXECUTE ON FUNCTIONS TO anon, authenticated, service_role;

-- "Postgres Extensions Overview": extensions live in schema "extensions", usable by every API role;
-- uuid-ossp comes installed.
CREATE SCHEMA extensions;
GRANT USAGE ON SCHEMA extensions TO anon, authenticated, service_role;
GRANT ALL ON SCHEMA extensions TO plant_owner;
CREATE EXTENSION "uuid-ossp" WITH SCHEMA extensions;

-- "Row Level Security", helper functions: auth.uid() is the "sub" claim of the request's token, which
-- the REST layer puts into the setting request.jwt.claims as JSON for each request ("Transactions",
-- request headers and claims, PostgREST documentation).
CREATE SCHEMA auth;
GRANT USAGE ON SCHEMA auth TO anon, authenticated, service_role, plant_owner;
CREATE FUNCTION auth.uid() RETURNS uuid LANGUAGE sql STABLE AS
$$ SELECT nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'sub', '')::uuid $$;
CREATE FUNCTION auth.role() RETURNS text LANGUAGE sql STABLE AS
$$ SELECT nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'role', '') $$;

-- "Storage Schema" and "Storage Access Control": buckets and objects in schema storage, owned by the
-- storage service's role, open to the API roles by grants and kept apart by row security; the
-- helpers foldername(), filename() and extension() split an object's name.
CREATE SCHEMA storage AUTHORIZATION storage_admin;
GRANT USAGE ON SCHEMA storage TO anon, authenticated, service_role, plant_owner;
SET ROLE storage_admin;
CREATE TABLE storage.buckets (
  id text PRIMARY KEY,
  name text NOT NULL,
  owner uuid,
  owner_id text,
  created_at timestamptz DEFAULT now(),
  updated_at timestamptz DEFAULT now(),
  public boolean DEFAULT false,
  avif_autodetection boolean DEFAULT false,
  file_size_limit bigint,
  allowed_mime_types text[]
);
CREATE UNIQUE INDEX bname ON storage.buckets (name);
CREATE TABLE storage.objects (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  bucket_id text REFERENCES storage.buckets (id),
  name text,
  owner uuid,
  owner_id text,
  created_at timestamptz DEFAULT now(),
  updated_at timestamptz DEFAULT now(),
  last_accessed_at timestamptz DEFAULT now(),
  metadata jsonb,
  path_tokens text[] GENERATED ALWAYS AS (string_to_array(name, '/')) STORED,
  version text,
  user_metadata jsonb
);
CREATE UNIQUE INDEX bucketid_objname ON storage.objects (bucket_id, name);
ALTER TABLE storage.buckets ENABLE ROW LEVEL SECURITY;
ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;
CREATE FUNCTION storage.foldername(name text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  parts text[] := string_to_array(name, '/');
BEGIN
  RETURN parts[1:array_length(parts, 1) - 1];
END $$;
CREATE FUNCTION storage.filename(name text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  parts text[] := string_to_array(name, '/');
BEGIN
  RETURN parts[array_length(parts, 1)];
END $$;
CREATE FUNCTION storage.extension(name text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  parts text[] := string_to_array(storage.filename(name), '.');
BEGIN
  RETURN CASE WHEN array_length(parts, 1) > 1 THEN parts[array_length(parts, 1)] ELSE '' END;
END $$;
GRANT ALL ON storage.buckets, storage.objects TO anon, authenticated, service_role;
RESET ROLE;

-- "pg_cron" (Database extensions): the scheduler is installed by the platform and its schema is the
-- project owner's to use.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_available_extensions WHERE name = 'pg_cron')
     AND current_database() = current_setting('cron.database_name', true) THEN
    CREATE EXTENSION pg_cron;
    GRANT USAGE ON SCHEMA cron TO plant_owner;
    GRANT ALL ON ALL TABLES IN SCHEMA cron TO plant_owner;
  END IF;
END $$;
