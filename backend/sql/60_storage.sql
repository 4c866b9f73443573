-- The private bucket "receipts": receipt photos at "<user id>/<image id>.jpg" and "<user id>/<image
-- id>_t.jpg" (both UUIDs), JPEG only, at most 8 MiB. Users with "module_finance" upload into their own
-- folder and read every photo; nothing is updated or deleted.
INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
VALUES ('receipts', 'receipts', false, 8388608, ARRAY['image/jpeg'])
ON CONFLICT (id) DO UPDATE SET public = false, file_size_limit = 8388608, allowed_mime_types = ARRAY['image/jpeg'];

CREATE OR REPLACE FUNCTION app_private.is_receipt_photo_path(path text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT path ~ ('^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}/'
                 '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}(_t)?\.jpg$')
$$;
GRANT EXECUTE ON FUNCTION app_private.is_receipt_photo_path(text) TO authenticated;

DROP POLICY IF EXISTS receipts_insert ON storage.objects;
CREATE POLICY receipts_insert ON storage.objects FOR INSERT TO authenticated
WITH CHECK (
  bucket_id = 'receipts'
  AND (SELECT app_private.has_resource('core') AND app_private.has_resource('module_finance'))
  AND app_private.is_receipt_photo_path(name)
  AND split_part(name, '/', 1) = (SELECT auth.uid()::text)
  -- The bucket's own limits refuse other files first; these hold when the metadata is given.
  AND coalesce(metadata ->> 'mimetype', 'image/jpeg') = 'image/jpeg'
  AND coalesce((metadata ->> 'size')::bigint, 0) <= 8388608
);

DROP POLICY IF EXISTS receipts_select ON storage.objects;
CREATE POLICY receipts_select ON storage.objects FOR SELECT TO authenticated
USING (bucket_id = 'receipts' AND (SELECT app_private.has_resource('core') AND app_private.has_resource('module_finance')));
