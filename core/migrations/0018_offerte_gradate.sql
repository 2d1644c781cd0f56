-- Offers of graded copies; the nightly price step replaces a source's rows as a whole.
CREATE TABLE offerte_gradate (
  oggetto_tipo TEXT,
  oggetto_id TEXT,
  ente TEXT,
  voto TEXT,
  prezzo REAL,
  fonte TEXT,
  id_esterno TEXT,
  paese TEXT,
  data TEXT
);

CREATE INDEX idx_offerte_gradate_oggetto ON offerte_gradate(oggetto_tipo, oggetto_id);
CREATE INDEX idx_offerte_gradate_fonte ON offerte_gradate(fonte);
