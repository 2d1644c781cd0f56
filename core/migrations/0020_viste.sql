-- The newest price day of every object and source. The correlated MAX is one seek on the
-- unique key, and a lookup by object and source is pushed into the same index.
CREATE VIEW v_prezzo_attuale AS
SELECT p.oggetto_tipo, p.oggetto_id, p.fonte, p.data, p.valuta,
       p.low, p.trend, p.avg7, p.avg30,
       p.low_reverse, p.trend_reverse, p.low_holo, p.trend_holo, p.n_offerte
FROM prezzi_mercato p
WHERE p.data = (SELECT MAX(q.data) FROM prezzi_mercato q
                WHERE q.oggetto_tipo = p.oggetto_tipo
                  AND q.oggetto_id = p.oggetto_id
                  AND q.fonte = p.fonte);

-- Live held copies with their object, expansion and Cardmarket trend. LEFT JOINs keep a copy
-- whose object left the catalogue; its name then falls back to the object id.
CREATE VIEW v_collezione AS
SELECT po.id AS possesso_id,
       po.collezione_id,
       co.nome AS collezione,
       po.oggetto_tipo,
       po.oggetto_id,
       COALESCE(NULLIF(ca.nome_it, ''), ca.nome_en, NULLIF(pr.nome_it, ''), pr.nome_en, po.oggetto_id) AS nome,
       ca.numero,
       ca.numero_ord,
       ca.rarita,
       COALESCE(ca.espansione_id, pr.espansione_id) AS espansione_id,
       COALESCE(NULLIF(es.nome_it, ''), es.nome_en) AS espansione,
       es.data_uscita,
       es.tot_carte,
       po.quantita,
       po.condizione,
       po.lingua,
       po.variante,
       po.graded,
       po.prezzo_pagato,
       po.data_acquisto,
       po.note,
       po.origine,
       po.stato,
       po.in_vendita,
       po.prezzo_vendita,
       po.da_possesso_id,
       (SELECT pm.trend FROM prezzi_mercato pm
         WHERE pm.oggetto_tipo = po.oggetto_tipo
           AND pm.oggetto_id = po.oggetto_id
           AND pm.fonte = 'cardmarket'
         ORDER BY pm.data DESC
         LIMIT 1) AS prezzo_trend
FROM possessi po
LEFT JOIN collezioni co ON co.id = po.collezione_id
LEFT JOIN carte ca ON po.oggetto_tipo = 'carta' AND ca.id = po.oggetto_id
LEFT JOIN prodotti pr ON po.oggetto_tipo = 'prodotto' AND pr.id = po.oggetto_id
LEFT JOIN espansioni es ON es.id = COALESCE(ca.espansione_id, pr.espansione_id)
WHERE po.deleted_at IS NULL
  AND po.stato = 'posseduto';
