-- The wishlist. The unique key lets a re-added object revive its old row.
CREATE TABLE preferiti (
  id TEXT PRIMARY KEY NOT NULL,
  oggetto_tipo TEXT,
  oggetto_id TEXT,
  tipo TEXT DEFAULT 'wishlist',
  prezzo_target REAL,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  UNIQUE (oggetto_tipo, oggetto_id, tipo)
);
