# Install rules and the Debian package: `make package` (cpack -G DEB in the Release tree)
# writes zandokai_<version>_<arch>.deb. The game goes to /usr/games, the daemons to /usr/sbin,
# the data to /usr/share/zandokai, where the game finds it relative to itself.
include(GNUInstallDirs)

set(ZK_MAINTAINER "Zandokai maintainers <maintainers@users.noreply.c-seed-92b31685.example>")
# SOURCE_DATE_EPOCH, when set, fixes these, so a rebuilt package is byte for byte the same.
string(TIMESTAMP ZK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ZK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(ZK_PKG_SRC ${CMAKE_CURRENT_LIST_DIR})
set(ZK_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${ZK_PKG_SRC}/com.zandokai.game.metainfo.xml ${ZK_PKG_OUT}/com.zandokai.game.metainfo.xml @ONLY)
configure_file(${ZK_PKG_SRC}/etc/services.conf ${ZK_PKG_OUT}/etc/services.conf @ONLY)
configure_file(${ZK_PKG_SRC}/changelog.in ${ZK_PKG_OUT}/changelog @ONLY)

# Manual pages and the changelog are installed compressed, without a time stamp in the gzip
# header (gzip -n), as Debian wants them.
set(ZK_PKG_GZ)
# Each page's OPTIONS section is written from its program's option table, the same rows its
# parser and --help use, so the pages cannot fall behind the flags.
add_executable(zk-manpage src/app/ManPageMain.cpp src/app/GameOptions.cpp
               src/app/MasterOptions.cpp src/app/ServicesOptions.cpp)
target_compile_options(zk-manpage PRIVATE ${ZK_WARNINGS})
target_link_libraries(zk-manpage PRIVATE zk_cli zk_master)
file(MAKE_DIRECTORY ${ZK_PKG_OUT}/man)
foreach(page zandokai.6 zandokai-master.8 zandokai-services.8)
  string(REGEX REPLACE "\\.[0-9]$" "" program ${page})
  add_custom_command(OUTPUT ${ZK_PKG_OUT}/man/${page}
    COMMAND zk-manpage ${program} ${ZK_PKG_SRC}/man/${page}.in ${ZK_PKG_OUT}/man/${page}
            ${PROJECT_VERSION}
    DEPENDS zk-manpage ${ZK_PKG_SRC}/man/${page}.in VERBATIM)
  list(APPEND ZK_PKG_GZ ${ZK_PKG_OUT}/man/${page})
endforeach()
list(APPEND ZK_PKG_GZ ${ZK_PKG_OUT}/changelog)
set(ZK_PKG_GZ_FILES)
foreach(file ${ZK_PKG_GZ})
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9nkf ${file} DEPENDS ${file} VERBATIM)
  list(APPEND ZK_PKG_GZ_FILES ${file}.gz)
endforeach()
add_custom_target(zk_package_files ALL DEPENDS ${ZK_PKG_GZ_FILES})
if(TARGET zk_tests)
  # A test compares the pages with the programs' --help.
  add_dependencies(zk_tests zk_package_files)
  target_compile_definitions(zk_tests PRIVATE ZK_MAN_DIR="${ZK_PKG_OUT}/man")
endif()

# Debian's hardening for what is shipped: fortified libc calls, stack protector, read-only
# relocations bound at start. Sanitizer builds keep their own flags.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ZK_SANITIZE AND NOT ZK_FUZZ)
  foreach(target zk_runtime zk_game zk_app zk_services zk_master zk_master_protocol
                 zandokai zandokai-master zandokai-services)
    target_compile_options(${target} PRIVATE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  endforeach()
  foreach(target zandokai zandokai-master zandokai-services)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  endforeach()
endif()

install(TARGETS zandokai RUNTIME DESTINATION games)
install(TARGETS zandokai-master zandokai-services RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
# Stripping keeps the compiler's .comment and the old .note section; drop them as dh_strip does.
install(CODE "
  foreach(exe games/zandokai ${CMAKE_INSTALL_SBINDIR}/zandokai-master ${CMAKE_INSTALL_SBINDIR}/zandokai-services)
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${exe}\")
    if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"\${file}\")
      execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note \"\${file}\")
    endif()
  endforeach()")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zandokai
        PATTERN "README.md" EXCLUDE PATTERN "LICENSE-*" EXCLUDE)

install(FILES ${ZK_PKG_SRC}/com.zandokai.game.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZK_PKG_OUT}/com.zandokai.game.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${ZK_PKG_SRC}/icons/com.zandokai.game-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.zandokai.game.png)
endforeach()
install(FILES ${ZK_PKG_SRC}/icons/com.zandokai.game.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${ZK_PKG_OUT}/man/zandokai.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${ZK_PKG_OUT}/man/zandokai-master.8.gz ${ZK_PKG_OUT}/man/zandokai-services.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${ZK_PKG_SRC}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zandokai)
install(FILES ${ZK_PKG_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zandokai)

# The daemons' units and their configuration. Nothing enables or starts them on install: the
# operator does, with systemctl enable --now.
install(FILES ${ZK_PKG_SRC}/systemd/zandokai-master.service ${ZK_PKG_SRC}/systemd/zandokai-services.service
              ${ZK_PKG_SRC}/systemd/zandokai-turn.service
        DESTINATION lib/systemd/system)
install(FILES ${ZK_PKG_SRC}/etc/master.conf ${ZK_PKG_OUT}/etc/services.conf ${ZK_PKG_SRC}/etc/turnserver.conf
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/zandokai)
file(WRITE ${ZK_PKG_OUT}/control/conffiles
     "${CMAKE_INSTALL_FULL_SYSCONFDIR}/zandokai/master.conf\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/zandokai/services.conf\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/zandokai/turnserver.conf\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zandokai)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-on-one 3D brawler in a walled arena")
# The summary above is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two fighters meet in a small walled arena with punches, kicks, jump attacks and
an energy-wind projectile, against a five-minute clock. Fight the computer in
single play, or sign in to the game services for a leaderboard and cloud saves.
.
The package also holds the two servers for online play: zandokai-master (master
server, NAT facilitator and connection tester) and zandokai-services (accounts,
leaderboards, achievements and saved games), each with a systemd unit that is
not enabled on install, and a unit and configuration for running coturn as the
relay for players who cannot reach each other directly.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The relay beside the master is Debian's coturn, run by zandokai-turn.service.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS coturn)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZK_PKG_OUT}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
