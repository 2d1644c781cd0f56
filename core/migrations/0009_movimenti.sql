-- The money ledger.
CREATE TABLE movimenti (
  id TEXT PRIMARY KEY NOT NULL,
  data TEXT,
  tipo TEXT,
  importo REAL,
  descrizione TEXT,
  controparte TEXT,
  possesso_id TEXT,
  scambio_id TEXT,
  quantita INTEGER,
  note TEXT,
  acquisto_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT
);

CREATE INDEX idx_movimenti_data ON movimenti(data);
CREATE INDEX idx_movimenti_possesso ON movimenti(possesso_id);
