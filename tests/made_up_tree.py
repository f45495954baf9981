"""A made-up tree of files for the tests of the scripts' checkers."""

import os


def write_tree(root, files):
    """Writes each NAME: TEXT of `files` under `root`, making folders as needed; returns the
    paths, in the order of `files`."""
    paths = []
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        paths.append(path)
    return paths
