# Discord presence: the activity, the client against the IPC peer double
# (tools/discord_peer.py), and the bridge's slots as the page calls them.
sonvey_add_test(tst_discord_activity SOURCES tst_discord_activity.cpp LIBS discord_rpc)
target_include_directories(tst_discord_activity PRIVATE ${CMAKE_SOURCE_DIR}/tests)

sonvey_add_test(tst_discord_rpc SOURCES tst_discord_rpc.cpp tst_discord_peer.h LIBS discord_rpc httpclient)
target_include_directories(tst_discord_rpc PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_tests_properties(tst_discord_rpc PROPERTIES TIMEOUT 240)

sonvey_add_test(tst_discord_bridge SOURCES tst_discord_bridge.cpp tst_discord_peer.h
  LIBS bridge catalog appdata httpclient Qt6::WebChannel)
target_include_directories(tst_discord_bridge PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_tests_properties(tst_discord_bridge PROPERTIES TIMEOUT 240)
