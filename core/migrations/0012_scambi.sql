-- Trades and their lines. Lines keep rowids: they are listed in insertion order.
CREATE TABLE scambi (
  id TEXT PRIMARY KEY NOT NULL,
  data TEXT,
  controparte TEXT,
  note TEXT,
  conguaglio REAL,
  stato TEXT DEFAULT 'bozza',
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT
);

CREATE TABLE scambi_righe (
  id TEXT PRIMARY KEY NOT NULL,
  scambio_id TEXT,
  lato TEXT,
  oggetto_tipo TEXT,
  oggetto_id TEXT,
  possesso_id TEXT,
  quantita INTEGER DEFAULT 1,
  condizione TEXT,
  lingua TEXT,
  variante TEXT,
  graded TEXT,
  prezzo_unit REAL
);

CREATE INDEX idx_scambi_righe_scambio ON scambi_righe(scambio_id);
CREATE INDEX idx_movimenti_scambio ON movimenti(scambio_id);
