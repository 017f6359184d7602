-- Cost catalogue: names of labour, materials and equipment, read only.
-- TYP: 1 labour, 2 materials, 4 equipment. The upgrade steps of
-- data/schema.cpp follow this base (the Polish collation of NAZWA2).

CREATE TABLE ETOIND (
    NAZWA2 VARCHAR(500) COLLATE UNICODE,
    TYP    INTEGER
);
CREATE INDEX ETOIND_NAZWA2 ON ETOIND (NAZWA2);
