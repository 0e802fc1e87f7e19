# The portable core's tests: built for Windows with the other tests and
# natively with the sanitizers (native/CMakeLists.txt).
set(VANDRA_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/AccountRepliesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupManifestTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigFormatsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FetchRecordTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniTextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManifestTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProxyRulesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplyHeadTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplyStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafePathTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UrlTest.cpp
)
