# The code of others that goes into bq-authkey: one entry per library, the
# one list from which cmake/third-party.cmake makes every package's licence
# texts (THIRD-PARTY-NOTICES, the .deb's copyright file) and the .rpm's
# License and Provides fields. Read after the libraries have been found, so
# that each entry names the version this build uses.
#
# bq_authkey_third_party(ID
#   NAME text            the library's name
#   VERSION version      the version built in (upstream numbering)
#   PARTS text           what of it the program holds
#   [PARTS_static|PARTS_shared|PARTS_windows text]  the same, where a build differs
#   LICENSE spdx         its licence, as an SPDX expression (the .rpm, the notices)
#   DEBIAN_LICENSE name  the same in the .deb's copyright file
#   TEXTS files...       the licence texts, in packaging/licenses/
#   COPYRIGHT lines...   its copyright notices
#   IN builds...         the builds that hold it: static (the .tar.gz and
#                        the .rpm), shared (the .deb), windows (the .exe)
#   [DEBIAN_PACKAGE name]  the Debian package it comes from, whose version
#                          is recorded beside the upstream one
#   [DEBIAN_PACKAGE_windows name]  the same for the Windows cross build
#   [BUNDLED name])      the .rpm's bundled(name), where it is linked in

bq_authkey_third_party(openssl
  NAME "OpenSSL"
  VERSION "${OPENSSL_VERSION}"
  PARTS "libssl and libcrypto (TLS for the token request)"
  LICENSE "Apache-2.0"
  DEBIAN_LICENSE "Apache-2.0"
  TEXTS Apache-2.0
  COPYRIGHT "1995-2025 The OpenSSL Project Authors" "1995-1998 Eric A. Young, Tim J. Hudson"
  IN static
  DEBIAN_PACKAGE libssl-dev
  BUNDLED openssl)

bq_authkey_third_party(libyaml
  NAME "libyaml"
  VERSION "${YAML_VERSION}${yaml_VERSION}"
  PARTS "the YAML parser (the settings file)"
  PARTS_windows "the YAML parser (the settings file), built from Debian's source package"
  LICENSE "MIT"
  DEBIAN_LICENSE "Expat"
  TEXTS MIT
  COPYRIGHT "2017-2020 Ingy döt Net" "2006-2016 Kirill Simonov"
  IN static windows
  DEBIAN_PACKAGE libyaml-dev
  BUNDLED libyaml)

bq_authkey_third_party(boost
  NAME "Boost"
  VERSION "${Boost_VERSION}"
  PARTS "Boost.URL, and Beast, Asio, System and what they use from their headers"
  PARTS_shared "Beast, Asio, System and Boost.URL's templates, from their headers"
  LICENSE "BSL-1.0"
  DEBIAN_LICENSE "BSL-1.0"
  TEXTS BSL-1.0
  COPYRIGHT "2019-2022 Vinnie Falco, 2022 Alan de Freitas (Boost.URL)"
            "2016-2022 Vinnie Falco (Boost.Beast)"
            "2003-2022 Christopher M. Kohlhoff (Boost.Asio)"
            "the other Boost authors named in Boost's sources"
  IN static shared windows
  DEBIAN_PACKAGE libboost1.81-dev
  DEBIAN_PACKAGE_windows libboost1.81-dev
  BUNDLED boost)

bq_authkey_third_party(nlohmann_json
  NAME "nlohmann/json"
  VERSION "${nlohmann_json_VERSION}"
  PARTS "the JSON parser (the token reply), from its headers"
  LICENSE "MIT"
  DEBIAN_LICENSE "Expat"
  TEXTS MIT
  COPYRIGHT "2013-2022 Niels Lohmann" "2009 Florian Loitsch" "2008-2009 Björn Hoehrmann"
  IN static shared windows
  DEBIAN_PACKAGE nlohmann-json3-dev
  DEBIAN_PACKAGE_windows nlohmann-json3-dev
  BUNDLED nlohmann_json)

bq_authkey_third_party(gcc_runtime
  NAME "GCC runtime libraries"
  VERSION "${BQ_AUTHKEY_GCC_VERSION}"
  PARTS "libstdc++ and libgcc, the C++ library and GCC's support library"
  PARTS_shared "the templates of libstdc++'s headers, and libgcc's start-up code"
  PARTS_windows "libstdc++, libgcc and libssp (the stack protector's and checked copies' code)"
  LICENSE "GPL-3.0-or-later WITH GCC-exception-3.1"
  DEBIAN_LICENSE "GPL-3+ with GCC-exception-3.1 exception"
  TEXTS GPL-3.0 GCC-exception-3.1
  COPYRIGHT "1986-2022 Free Software Foundation, Inc."
  IN static shared windows
  DEBIAN_PACKAGE libstdc++-12-dev
  DEBIAN_PACKAGE_windows g++-mingw-w64-x86-64-posix
  BUNDLED libstdc++)

bq_authkey_third_party(mingw_w64
  NAME "mingw-w64 runtime"
  VERSION "${BQ_AUTHKEY_MINGW_VERSION}"
  PARTS "the C runtime's start-up code and helpers (ZPL-2.1, some files in the public domain); winpthreads (MIT, its pthread.h BSD-3-Clause)"
  LICENSE "ZPL-2.1 AND MIT AND BSD-3-Clause"
  DEBIAN_LICENSE "ZPL-2.1 and Expat and BSD-3-clause"
  TEXTS ZPL-2.1 MIT BSD-3-Clause-Lockless
  COPYRIGHT "2009-2016 the mingw-w64 project" "2011-2016 the mingw-w64 project (winpthreads)"
            "2010 Lockless Inc. (winpthreads' pthread.h)"
  IN windows
  DEBIAN_PACKAGE_windows mingw-w64-x86-64-dev)
