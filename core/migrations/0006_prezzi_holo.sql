-- Holo variant prices.
ALTER TABLE prezzi_mercato ADD COLUMN low_holo REAL;
ALTER TABLE prezzi_mercato ADD COLUMN trend_holo REAL;
