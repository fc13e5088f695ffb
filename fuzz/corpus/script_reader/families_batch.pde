BATCH
    'a.inc', "b.inc"
    'sub/missing.txt' "sub\other"
    DELAY = 2.7
END
