#pragma once
// SOCI for the store. Its Boost conversions are left out: the store binds plain types only, and
// without them SOCI's headers need no Boost.

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
