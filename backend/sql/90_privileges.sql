-- The helpers stay the bundle's own: only what the row rules call is open to signed-in users.
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA app_private FROM PUBLIC, anon, authenticated;
REVOKE ALL ON ALL TABLES IN SCHEMA app_private FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION app_private.has_resource(text) TO authenticated;
GRANT EXECUTE ON FUNCTION app_private.is_receipt_photo_path(text) TO authenticated;
