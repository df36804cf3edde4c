# ctest labels for the tests in zk_tests, read by ctest after the test list (a TEST_INCLUDE_FILES
# script; ZK_TESTS_EXE names the binary, zk_tests_TESTS holds the discovered names):
#   unit     the runtime's, the store's, the master's and the apps' own code, in this process
#   scene    the game's scenes, built headless and stepped in this process
#   process  starts other programs: the game, a daemon, a tool, this binary again, or a fork
#   root     makes network namespaces (skipped without root)
#   package  checks the Debian package `make package` built
# `make check` runs unit and scene. A test labelled unit or scene that starts a program fails
# (ChildProcess refuses to, through ZK_TEST_LABEL), so a new one must be listed below.

# Whole names (with the parameter, as ctest shows them) against these patterns; the first match
# decides. Everything else is scene under tests/scene and tests/game, unit elsewhere.
set(zk_label_rules
  "root:^(MasterNatTest|OnlineNatMatch|NatPortMapping|NatMatrix)\\."
  "root:^ServicesStoreFullDisk\\."
  "package:^DebPackage\\."
  "process:^(OnlineMatch|OnlineMatchLossy|OnlineMatchLoopback|OnlineMatchClientProcess)\\."
  "process:^(OnlineRelayMatch|Transports/RelayPathTest)\\."
  "process:^(NetworkManagerLoopback|NetworkManagerClientProcess|CrossDeviceProcess)\\."
  "process:^(CommandLine|EndToEnd|BotRun|WindowedGame|WindowedGameFallback)\\."
  "process:^Contexts/WindowedGame\\."
  "process:^(MasterLoopbackTest|MasterAbuseTest|MasterEnetPortTest)\\."
  "process:^(DaemonTest|ServicesDaemon[A-Za-z]*)\\."
  "process:^Database/StoreTest\\.[^/]+/PostgreSQL"
  "process:^PostgresClusterFixture\\."
  "process:^Providers/(CloudServices|ServicesMatch)\\.[^/]+/Remote"
  "process:^ServicesListings\\.SameFromTheEmbeddedStoreAndTheServer"
  "process:^GoogleMediationTest\\.TheAdServerGivesTheSameEventsInTheSameOrder"
  "process:^DataFolder\\.GameRefusesToStartWithoutItsData"
  "process:^(CredentialStoreRace|JsonPreferenceStoreRace|ChildProcess)\\."
  "process:^(ProgramFlags|DocExample|DocExamples|MasterDocTest|MasterRedisTest|Matchmaker)\\."
  "process:^(ServicesFrontEnd|NoDisplay|DesktopFullScreen|CapturedAudio)\\."
  "process:^Docs/DocExample\\."
  "process:^(Transports/TurnRelay|TurnRelayPeer|TurnRelayLifetime|Cases/TurnRelayRefuses|MasterTurn)\\."
)

# Which source file holds each suite, from the binary's own list (gtest's JSON listing), kept
# beside the binary until it is rebuilt.
set(zk_suite_files "${ZK_TESTS_EXE}.suites.cmake")
if(NOT EXISTS "${zk_suite_files}" OR "${ZK_TESTS_EXE}" IS_NEWER_THAN "${zk_suite_files}")
  set(zk_listing "${ZK_TESTS_EXE}.list.json")
  execute_process(COMMAND "${ZK_TESTS_EXE}" --gtest_list_tests "--gtest_output=json:${zk_listing}"
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE zk_listed TIMEOUT 60)
  set(zk_map "")
  if(zk_listed EQUAL 0)
    file(STRINGS "${zk_listing}" zk_lines REGEX "\"(name|file)\": ")
    set(zk_suite "")
    foreach(zk_line IN LISTS zk_lines)
      if(zk_line MATCHES "^      \"name\": \"([^\"]+)\"")
        string(REPLACE "\\/" "/" zk_suite "${CMAKE_MATCH_1}")
      elseif(zk_suite AND zk_line MATCHES "\"file\": \"([^\"]+)\"")
        string(REPLACE "\\/" "/" zk_file "${CMAKE_MATCH_1}")
        string(APPEND zk_map "set(\"zk_file_${zk_suite}\" \"${zk_file}\")\n")
        set(zk_suite "")
      endif()
    endforeach()
  endif()
  file(WRITE "${zk_suite_files}" "${zk_map}")
endif()
include("${zk_suite_files}")

foreach(zk_test IN LISTS zk_tests_TESTS)
  set(zk_label "")
  foreach(zk_rule IN LISTS zk_label_rules)
    string(FIND "${zk_rule}" ":" zk_colon)
    string(SUBSTRING "${zk_rule}" 0 ${zk_colon} zk_rule_label)
    math(EXPR zk_colon "${zk_colon} + 1")
    string(SUBSTRING "${zk_rule}" ${zk_colon} -1 zk_pattern)
    if(zk_test MATCHES "${zk_pattern}")
      set(zk_label ${zk_rule_label})
      break()
    endif()
  endforeach()
  if(NOT zk_label)
    set(zk_label unit)
    if(zk_test MATCHES "^([^.]+)\\.")
      set(zk_file "${zk_file_${CMAKE_MATCH_1}}")
      if(zk_file MATCHES "/tests/(scene|game)/")
        set(zk_label scene)
      endif()
    endif()
  endif()
  # Tests that start programs are the long ones, and mostly wait on them: a higher cost makes a
  # parallel ctest start them first, so that the quick in-process tests fill the time around
  # them instead of one of them closing the run on its own.
  set(zk_cost 1)
  if(zk_label MATCHES "^(process|root|package)$")
    set(zk_cost 10)
  endif()
  set_tests_properties("${zk_test}" PROPERTIES LABELS ${zk_label} COST ${zk_cost}
                       ENVIRONMENT "ZK_TEST_LABEL=${zk_label}")
endforeach()

# The PostgreSQL tests share one throwaway cluster for the whole run (initdb and a server
# start cost about a second): PostgresClusterFixture.Start makes it in a folder of this build's
# own, every test needing it finds it there through ZK_TEST_PG_DIR, and .Stop removes it. A
# test run by itself outside ctest starts a cluster of its own instead.
string(MD5 zk_pg_hash "${ZK_TESTS_EXE}")
string(SUBSTRING "${zk_pg_hash}" 0 12 zk_pg_hash)
set(zk_pg_dir "/tmp/zk-pg-run-${zk_pg_hash}")
foreach(zk_test IN LISTS zk_tests_TESTS)
  if(zk_test MATCHES "^PostgresClusterFixture\\.Start")
    set_tests_properties("${zk_test}" PROPERTIES FIXTURES_SETUP zk_postgres
                         ENVIRONMENT "ZK_TEST_LABEL=process;ZK_TEST_PG_DIR=${zk_pg_dir}")
  elseif(zk_test MATCHES "^PostgresClusterFixture\\.Stop")
    set_tests_properties("${zk_test}" PROPERTIES FIXTURES_CLEANUP zk_postgres
                         ENVIRONMENT "ZK_TEST_LABEL=process;ZK_TEST_PG_DIR=${zk_pg_dir}")
  elseif(zk_test MATCHES "^Database/StoreTest\\.[^/]+/PostgreSQL" OR
         zk_test MATCHES "^ServicesDaemonPostgres[A-Za-z]*\\.")
    set_tests_properties("${zk_test}" PROPERTIES FIXTURES_REQUIRED zk_postgres
                         ENVIRONMENT "ZK_TEST_LABEL=process;ZK_TEST_PG_DIR=${zk_pg_dir}")
  endif()
endforeach()
