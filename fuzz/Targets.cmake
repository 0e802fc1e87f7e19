# One libFuzzer target per parser: fuzz/<name>.cpp, seeds in fuzz/corpus/<name>/.
set(VANDRA_FUZZ_TARGETS
  account_replies
  backup_manifest
  config_names
  fetch_record
  config_name_split
  compressed_blob
  manifest
  reply_head
  reply_stream
  safe_path
  text
  url
)
