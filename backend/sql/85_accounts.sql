-- The profile side of the admin-users function, for the platform's service role only (the function
-- makes the sign-in account itself). Each call is one unit, refused with the message "last_manager"
-- when no active profile with a role that may manage would be left, and with 42501 for a caller that
-- may not change accounts (whatever the grants say).
--   {"action": "create_profile", "user_id", "username", "display_name", "role_id"}
--   {"action": "set_username", "user_id", "username"}
--   {"action": "set_role", "user_id", "role_id"}
--   {"action": "set_active", "user_id", "active": true | false}
CREATE OR REPLACE FUNCTION public.admin_account_change(change jsonb) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  uid text := change ->> 'user_id';
BEGIN
  IF NOT app_private.may_change_accounts() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'permission denied for function admin_account_change';
  END IF;
  PERFORM app_private.lock_accounts();
  CASE change ->> 'action'
    WHEN 'create_profile' THEN
      INSERT INTO public.profiles (id, username, display_name, role_id, active)
      VALUES (uid, change ->> 'username', change ->> 'display_name', change ->> 'role_id', 1);
    WHEN 'set_username' THEN
      UPDATE public.profiles SET username = change ->> 'username' WHERE id = uid;
    WHEN 'set_role' THEN
      UPDATE public.profiles SET role_id = change ->> 'role_id' WHERE id = uid;
    WHEN 'set_active' THEN
      UPDATE public.profiles SET active = CASE WHEN (change -> 'active')::boolean THEN 1 ELSE 0 END WHERE id = uid;
    ELSE
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'unknown account change';
  END CASE;
  IF NOT EXISTS (SELECT 1 FROM public.profiles p JOIN public.roles r ON r.id = p.role_id
                 WHERE p.active = 1 AND r.can_manage = 1) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'last_manager';
  END IF;
  SET CONSTRAINTS ALL IMMEDIATE;
END $$;
REVOKE ALL ON FUNCTION public.admin_account_change(jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.admin_account_change(jsonb) TO service_role;
