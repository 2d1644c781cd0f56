-- Ids of catalogue objects on outside services. "manuale" rows are never touched by automatic steps.
CREATE TABLE id_esterni (
  oggetto_tipo TEXT NOT NULL,
  oggetto_id TEXT NOT NULL,
  fonte TEXT NOT NULL,
  id_esterno TEXT,
  url TEXT,
  conferma TEXT DEFAULT 'auto',
  updated_at TEXT,
  UNIQUE (oggetto_tipo, oggetto_id, fonte)
);

-- From a marketplace id back to the object.
CREATE INDEX idx_id_esterni_esterno ON id_esterni(fonte, id_esterno);
