-- The user's collections and copies. User rows are never removed: deleted_at marks a deletion.
CREATE TABLE collezioni (
  id TEXT PRIMARY KEY NOT NULL,
  nome TEXT,
  descrizione TEXT,
  colore TEXT,
  ordine INTEGER,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT
);

CREATE TABLE possessi (
  id TEXT PRIMARY KEY NOT NULL,
  collezione_id TEXT,
  oggetto_tipo TEXT,
  oggetto_id TEXT,
  quantita INTEGER DEFAULT 1,
  condizione TEXT,
  lingua TEXT,
  variante TEXT,
  graded TEXT,
  prezzo_pagato REAL,
  data_acquisto TEXT,
  note TEXT,
  origine TEXT,
  da_possesso_id TEXT,
  apertura_id TEXT,
  acquisto_id TEXT,
  costo_stimato INTEGER DEFAULT 0,
  stato TEXT DEFAULT 'posseduto',
  in_vendita INTEGER DEFAULT 0,
  prezzo_vendita REAL,
  valore_fonte TEXT,
  valore_personale REAL,
  ct_product_id INTEGER,
  ct_sync_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT
);

CREATE INDEX idx_possessi_collezione ON possessi(collezione_id);
CREATE INDEX idx_possessi_oggetto ON possessi(oggetto_tipo, oggetto_id);
