-- A new plant: the three roles (manager with every flag, supervisor, operator) and the schema version
-- the devices check. Rows already there are kept, so the file may run again.
INSERT INTO public.roles (id, name, display_name_ar, can_view_dashboard, can_view_trucks, can_view_stopwatch,
                          can_export, can_review_conflicts, can_manage, can_view_receipts)
SELECT gen_random_uuid()::text, r.name, r.display_name_ar, r.d, r.t, r.s, r.e, r.c, r.m, r.f
FROM (VALUES ('manager', 'مدير', 1, 1, 1, 1, 1, 1, 1),
             ('supervisor', 'مشرف', 1, 1, 1, 1, 1, 0, 0),
             ('operator', 'مشغل', 0, 0, 1, 0, 0, 0, 0)) AS r(name, display_name_ar, d, t, s, e, c, m, f)
WHERE NOT EXISTS (SELECT 1 FROM public.roles x WHERE x.name = r.name);

INSERT INTO public.app_settings (id, "key", value)
SELECT gen_random_uuid()::text, 'schema_version', '12'
WHERE NOT EXISTS (SELECT 1 FROM public.app_settings WHERE "key" = 'schema_version' AND deleted_at IS NULL);
