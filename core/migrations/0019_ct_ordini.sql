-- Orders received as a CardTrader seller (not synced).
CREATE TABLE ct_ordini (
  id INTEGER PRIMARY KEY,
  codice TEXT,
  stato TEXT,
  acquirente TEXT,
  totale REAL,
  data TEXT,
  registrato INTEGER DEFAULT 0,
  json TEXT,
  updated_at TEXT
);

CREATE INDEX idx_ct_ordini_data ON ct_ordini(data);
