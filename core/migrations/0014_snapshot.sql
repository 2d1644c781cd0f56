-- Value snapshots; their lines are written once with the snapshot.
CREATE TABLE snapshot (
  id TEXT PRIMARY KEY NOT NULL,
  nome TEXT,
  data TEXT,
  fonte TEXT,
  totale REAL,
  n_oggetti INTEGER,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT
);

CREATE TABLE snapshot_righe (
  snapshot_id TEXT,
  possesso_id TEXT,
  quantita INTEGER,
  prezzo_unit REAL
);

CREATE INDEX idx_snapshot_righe_snapshot ON snapshot_righe(snapshot_id);
