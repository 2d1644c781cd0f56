// Holds the precompiled Qt headers that every test program here reuses.
