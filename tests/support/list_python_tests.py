"""Prints the test methods of a unittest module, one "Class.method" a line, read from its
source without importing it (modules read their settings from the environment ctest sets).

A class is a test case when it derives, directly or through classes of the same module (or
classes it imports from a module beside it), from a class whose name ends in TestCase; its
tests are its own test_ methods and those of the classes it derives from. CMake makes one
ctest entry of each."""
import ast
import sys
from pathlib import Path


def module_classes(path):
    tree = ast.parse(Path(path).read_text(encoding="utf-8"), str(path))
    return tree, {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def main(path):
    tree, classes = module_classes(path)
    own = list(classes)
    for node in tree.body:  # `from test_other import Mixin`, test_other.py beside this module
        beside = Path(path).parent / f"{node.module}.py" if isinstance(node, ast.ImportFrom) and node.module else None
        if beside is not None and beside.exists():
            imported = module_classes(beside)[1]
            classes.update({alias.name: imported[alias.name] for alias in node.names if alias.name in imported})

    def base_names(node):
        return [base.attr if isinstance(base, ast.Attribute) else getattr(base, "id", "") for base in node.bases]

    def is_test_case(node):
        return any(name.endswith("TestCase") or (name in classes and is_test_case(classes[name]))
                   for name in base_names(node))

    def methods(node):
        found = [item.name for item in node.body
                 if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name.startswith("test")]
        for name in base_names(node):
            if name in classes:
                found += [method for method in methods(classes[name]) if method not in found]
        return found

    for name in own:
        node = classes[name]
        if is_test_case(node):
            for method in sorted(methods(node)):
                print(f"{name}.{method}")


if __name__ == "__main__":
    main(sys.argv[1])
