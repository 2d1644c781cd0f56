-- Catalogue: series and their expansions. No declared foreign keys: the catalogue download
-- replaces these tables with enforcement off and user rows may name objects that are gone.
CREATE TABLE serie (
  id TEXT PRIMARY KEY NOT NULL,
  nome TEXT,
  regione TEXT,
  ordine INTEGER,
  updated_at TEXT
);

CREATE TABLE espansioni (
  id TEXT PRIMARY KEY NOT NULL,
  serie_id TEXT,
  codice TEXT,
  nome_en TEXT,
  nome_it TEXT,
  nome_locale TEXT,
  regione TEXT,
  data_uscita TEXT,
  tot_carte INTEGER,
  tot_stampate INTEGER,
  logo_path TEXT,
  simbolo_path TEXT,
  updated_at TEXT
);

CREATE INDEX idx_espansioni_serie ON espansioni(serie_id);
