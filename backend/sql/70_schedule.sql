-- The daily history window job, where the project has pg_cron (without it, schedule
-- `SELECT app_private.apply_history_window()` daily by other means).
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'pg_cron') THEN
    PERFORM cron.schedule('tarvesk-history-window', '17 3 * * *', 'SELECT app_private.apply_history_window()');
  ELSE
    RAISE NOTICE 'pg_cron is not installed: schedule app_private.apply_history_window() daily';
  END IF;
END $$;
