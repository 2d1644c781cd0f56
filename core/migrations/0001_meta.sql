-- The store's key/value table; the migration runner records schema_version here.
CREATE TABLE IF NOT EXISTS meta (
  chiave TEXT PRIMARY KEY NOT NULL,
  valore TEXT
);
