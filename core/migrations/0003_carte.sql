-- Catalogue: single cards.
CREATE TABLE carte (
  id TEXT PRIMARY KEY NOT NULL,
  espansione_id TEXT,
  numero TEXT,
  numero_ord INTEGER,
  nome_en TEXT,
  nome_it TEXT,
  nome_locale TEXT,
  rarita TEXT,
  categoria TEXT,
  tipi TEXT,
  hp INTEGER,
  varianti TEXT,
  regione TEXT,
  img_url TEXT,
  img_url_alt TEXT,
  dex_id INTEGER,
  updated_at TEXT
);

-- A set's cards are listed in number order.
CREATE INDEX idx_carte_espansione ON carte(espansione_id, numero_ord);
