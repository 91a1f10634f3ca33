// FormPart: one part of a multipart/form-data body as the test HTTP library gives it. Its
// multipart API changed in 0.23: before, a part was `MultipartFormData` and a request kept them
// in `files`; from then on a part is `FormData` and `MultipartFormData` is the container a
// request keeps in `form`. The part's members (name, content, filename, content_type) are the
// same in both, so tests name the part through this alias and build with either version. The
// version string cannot be compared by the preprocessor, so the request's members decide.
#pragma once

#include <httplib.h>

#include <utility>

namespace tessel::testing {
namespace detail {

// Up to 0.22: Request::files maps names to parts.
template <typename Request>
struct FormPartOf {
  using type = typename decltype(std::declval<Request&>().files)::mapped_type;
};

// From 0.23: Request::form holds them, its files mapping names to parts.
template <typename Request>
requires requires(Request& request) {
  request.form.files;
}
struct FormPartOf<Request> {
  using type = typename decltype(std::declval<Request&>().form.files)::mapped_type;
};

}  // namespace detail

using FormPart = detail::FormPartOf<httplib::Request>::type;

}  // namespace tessel::testing
