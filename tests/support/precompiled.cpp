// Nothing of its own: the target that makes the tests' precompiled header.
