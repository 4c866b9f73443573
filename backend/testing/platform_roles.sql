-- The hosted platform's roles, once a cluster, for the tests (never deployed). Written from the
-- platform's published documentation; each point names its page.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticator') THEN RETURN; END IF;
  -- "Postgres Roles" (Database guides): the API roles cannot log in; the REST layer logs in as
  -- "authenticator", which has no rights of its own (NOINHERIT) and switches into the role a request's
  -- token names (SET ROLE). service_role bypasses row security.
  CREATE ROLE anon NOLOGIN NOINHERIT;
  CREATE ROLE authenticated NOLOGIN NOINHERIT;
  CREATE ROLE service_role NOLOGIN NOINHERIT BYPASSRLS;
  CREATE ROLE authenticator LOGIN NOINHERIT;
  GRANT anon, authenticated, service_role TO authenticator;
  -- "Timeouts" (Database guides): API requests run under their role's statement timeout, anon 3 s and
  -- authenticated 8 s; the REST layer applies a role's settings when it switches into it ("Impersonated
  -- Role Settings", PostgREST documentation).
  ALTER ROLE anon SET statement_timeout = '3s';
  ALTER ROLE authenticated SET statement_timeout = '8s';
  -- "Postgres Roles": the project's "postgres" role owns the database and what an administrator loads,
  -- but is no superuser. It may create roles, replicate and bypass row security. Named plant_owner here,
  -- as the cluster's own superuser is "postgres".
  CREATE ROLE plant_owner LOGIN NOSUPERUSER CREATEROLE CREATEDB REPLICATION BYPASSRLS;
  -- "Storage Access Control": the storage tables belong to the storage service's own role, and the
  -- project's owner is a member of it (policies on storage.objects are written by the owner).
  CREATE ROLE storage_admin NOLOGIN NOINHERIT;
  GRANT storage_admin TO plant_owner;
END $$;
