-- Where a trade line's value came from, and a note per line.
ALTER TABLE scambi_righe ADD COLUMN prezzo_fonte TEXT;
ALTER TABLE scambi_righe ADD COLUMN note TEXT;
