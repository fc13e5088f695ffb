BATCH 'first', "second" DELAY = 2
  third
END
