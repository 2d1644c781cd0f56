-- Market prices, one row per object, source and day. The unique key is the upserts' target and
-- also serves the newest-day lookups (object + source, then data).
CREATE TABLE prezzi_mercato (
  oggetto_tipo TEXT NOT NULL,
  oggetto_id TEXT NOT NULL,
  fonte TEXT NOT NULL,
  data TEXT NOT NULL,
  valuta TEXT DEFAULT 'EUR',
  low REAL,
  trend REAL,
  avg7 REAL,
  avg30 REAL,
  low_reverse REAL,
  trend_reverse REAL,
  UNIQUE (oggetto_tipo, oggetto_id, fonte, data)
);
