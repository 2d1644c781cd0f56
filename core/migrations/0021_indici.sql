-- Indexes of the reads that grew with the collection: live copies by state, the sync's
-- changed-row scans, opened products' pulls and the catalogue's browsing orders.
CREATE INDEX idx_possessi_stato ON possessi(deleted_at, stato);
CREATE INDEX idx_possessi_da_possesso ON possessi(da_possesso_id);
CREATE INDEX idx_possessi_updated ON possessi(updated_at);
CREATE INDEX idx_movimenti_updated ON movimenti(updated_at);
CREATE INDEX idx_acquisti_ct_order ON acquisti(ct_order_id);
CREATE INDEX idx_espansioni_regione ON espansioni(regione, data_uscita);
CREATE INDEX idx_carte_dex ON carte(dex_id);
CREATE INDEX idx_prezzi_mercato_fonte_data ON prezzi_mercato(fonte, data);
CREATE INDEX idx_offerte_gradate_esterno ON offerte_gradate(fonte, id_esterno);
-- The card searches test every card's names: this narrow copy of the searched columns is
-- scanned in place of the wide card table.
CREATE INDEX idx_carte_ricerca ON carte(nome_en, nome_it, numero, regione, espansione_id, numero_ord, id);
