-- CardTrader prices count the offers they were read from.
ALTER TABLE prezzi_mercato ADD COLUMN n_offerte INTEGER;
