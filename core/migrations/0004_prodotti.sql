-- Catalogue: sealed products ("ct-" and the CardTrader blueprint id).
CREATE TABLE prodotti (
  id TEXT PRIMARY KEY NOT NULL,
  espansione_id TEXT,
  nome_en TEXT,
  nome_it TEXT,
  tipo TEXT,
  lingua TEXT,
  img_url TEXT,
  img_url_alt TEXT,
  updated_at TEXT
);

CREATE INDEX idx_prodotti_espansione ON prodotti(espansione_id);
