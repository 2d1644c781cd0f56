-- Purchase orders; copies and ledger rows point at them by acquisto_id.
CREATE TABLE acquisti (
  id TEXT PRIMARY KEY NOT NULL,
  data TEXT,
  venditore TEXT,
  canale TEXT,
  totale REAL DEFAULT 0,
  spedizione REAL DEFAULT 0,
  tracking TEXT,
  corriere TEXT,
  stato TEXT DEFAULT 'ordinato',
  note TEXT,
  ct_order_id INTEGER,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT
);

CREATE INDEX idx_acquisti_data ON acquisti(data);
CREATE INDEX idx_possessi_acquisto ON possessi(acquisto_id);
CREATE INDEX idx_movimenti_acquisto ON movimenti(acquisto_id);
