# Last.fm: the signed client and the bridge's flow, now-playing, scrobbles and the
# durable queue, against the API double (tools/lastfm_service.py); and no secret in any file.
sonvey_add_test(tst_lastfm_client SOURCES tst_lastfm_client.cpp tst_lastfm_double.h LIBS lastfm httpclient)
target_include_directories(tst_lastfm_client PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_tests_properties(tst_lastfm_client PROPERTIES TIMEOUT 180)

sonvey_add_test(tst_lastfm_bridge SOURCES tst_lastfm_bridge.cpp tst_lastfm_double.h
  LIBS bridge catalog appdata lastfm httpclient Qt6::WebChannel)
target_include_directories(tst_lastfm_bridge PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_tests_properties(tst_lastfm_bridge PROPERTIES TIMEOUT 240)

# The real credential store (a private Secret Service) and the real log file.
sonvey_add_test(tst_lastfm_secrets SOURCES tst_lastfm_secrets.cpp tst_lastfm_double.h
  LIBS bridge catalog appdata lastfm httpclient Qt6::WebChannel WRAP keyring)
target_include_directories(tst_lastfm_secrets PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_tests_properties(tst_lastfm_secrets PROPERTIES TIMEOUT 180)
