# Filter files, the kill file and the inbox filter run.
target_sources(mavrel_appcore PRIVATE
  wordlist.cpp
  filterrun.cpp
)
