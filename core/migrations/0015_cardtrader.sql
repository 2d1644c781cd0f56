-- CardTrader: the blueprint map of the catalogue and the nightly job's staging tables.
CREATE TABLE ct_map (
  blueprint_id INTEGER PRIMARY KEY,
  oggetto_tipo TEXT,
  oggetto_id TEXT,
  variante TEXT,
  conferma TEXT DEFAULT 'auto',
  updated_at TEXT
);

CREATE INDEX idx_ct_map_oggetto ON ct_map(oggetto_tipo, oggetto_id);

CREATE TABLE ct_blueprints (
  id INTEGER PRIMARY KEY,
  expansion_id INTEGER,
  expansion_code TEXT,
  expansion_name TEXT,
  category_id INTEGER,
  category_name TEXT,
  name TEXT,
  version TEXT,
  image_url TEXT,
  collector_number TEXT,
  rarity TEXT,
  lingua TEXT,
  card_market_ids TEXT DEFAULT '[]',
  tcg_player_id TEXT,
  raw TEXT,
  updated_at TEXT
);

CREATE INDEX idx_ct_blueprints_expansion ON ct_blueprints(expansion_id);

CREATE TABLE ct_expansions (
  id INTEGER PRIMARY KEY,
  code TEXT,
  name TEXT,
  espansione_id TEXT,
  variante TEXT,
  conferma TEXT,
  updated_at TEXT
);

CREATE INDEX idx_ct_expansions_espansione ON ct_expansions(espansione_id);
