-- Reads: the plant's tables for users with "core", the finance tables only with "module_finance" too,
-- a user's own grants, and the plant settings for every signed-in user (the schema version check comes
-- before access is known). No direct writes: every change goes through apply_changes. The access
-- checks are sub-selects, so each is evaluated once a statement rather than once a row.
DO $$
DECLARE
  t text;
  finance text[] := ARRAY['delivery_prices', 'plan_prices', 'expenses_receipts', 'receipt_images'];
BEGIN
  FOR t IN SELECT table_name FROM app_private.table_policies LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('REVOKE ALL ON public.%I FROM PUBLIC, anon, authenticated', t);
    EXECUTE format('GRANT SELECT ON public.%I TO authenticated', t);
    EXECUTE format('DROP POLICY IF EXISTS own_grants ON public.%1$I; DROP POLICY IF EXISTS signed_in ON public.%1$I;'
                   ' DROP POLICY IF EXISTS finance ON public.%1$I; DROP POLICY IF EXISTS core ON public.%1$I', t);
    IF t = 'access_grants' THEN
      EXECUTE format('CREATE POLICY own_grants ON public.%I FOR SELECT TO authenticated'
                     ' USING (user_id = (SELECT auth.uid()::text))', t);
    ELSIF t = 'app_settings' THEN
      EXECUTE format('CREATE POLICY signed_in ON public.%I FOR SELECT TO authenticated USING (true)', t);
    ELSIF t = ANY (finance) THEN
      EXECUTE format('CREATE POLICY finance ON public.%I FOR SELECT TO authenticated'
                     ' USING ((SELECT app_private.has_resource(''core'') AND app_private.has_resource(''module_finance'')))', t);
    ELSE
      EXECUTE format('CREATE POLICY core ON public.%I FOR SELECT TO authenticated'
                     ' USING ((SELECT app_private.has_resource(''core'')))', t);
    END IF;
  END LOOP;
END $$;

-- The functions work with the platform's service role: they read access, roles and photos, and write
-- the readings into receipt_images.
GRANT SELECT ON public.access_grants, public.roles, public.profiles, public.receipt_images TO service_role;
GRANT UPDATE (ocr_status, ocr_result, ocr_error) ON public.receipt_images TO service_role;
