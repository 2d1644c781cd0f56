-- The rows a catalogue update brought: a `manuale` one among them was set on the server, not on
-- this computer, and the next package replaces it. The rows already here stay the user's.
ALTER TABLE id_esterni ADD COLUMN dal_pacchetto INTEGER NOT NULL DEFAULT 0;
