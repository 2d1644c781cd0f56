-- Cardmarket: its expansions (kept in the catalogue) and its product list (job only).
CREATE TABLE cm_expansions (
  id INTEGER PRIMARY KEY,
  nome TEXT,
  espansione_id TEXT,
  codice_img TEXT,
  conferma TEXT,
  n_prodotti INTEGER,
  updated_at TEXT
);

CREATE INDEX idx_cm_expansions_espansione ON cm_expansions(espansione_id);

CREATE TABLE cm_products (
  id INTEGER PRIMARY KEY,
  nome TEXT,
  id_expansion INTEGER,
  categoria INTEGER,
  metacard INTEGER,
  singolo INTEGER DEFAULT 0,
  updated_at TEXT
);

CREATE INDEX idx_cm_products_expansion ON cm_products(id_expansion);
