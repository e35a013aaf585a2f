/* SPDX-License-Identifier: MIT */
/* An empty shared library: what the toolchain alone puts into one. */
typedef int ltcextract_empty_translation_unit;
