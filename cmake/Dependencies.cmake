find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample libavfilter libavdevice)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-shm xcb-damage xcb-xfixes xcb-randr xcb-xinput xcb-composite xcb-xtest)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
