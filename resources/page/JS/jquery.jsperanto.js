// The page's translator, as a jQuery plug-in:
//   $.jsperanto.init(callback, { dictionary: table })  makes table the dictionary, then calls callback($.t)
//   $.t(key, values)                                     the text of key with its substitutions
// A key is a "."-separated path of members; a key that names no text yields the key itself.
// Every "__name__" of the text is replaced by values[name]; "$t(other.key)" by that key's text.
(function ($) {
    "use strict";

    // A text that names itself, directly or in a circle, must end somewhere.
    var MAX_NESTING = 10;
    var NESTED_KEY = /\$t\(([^()]*)\)/g;

    var dictionary = {};

    function hasOwn(object, name) {
        return Object.prototype.hasOwnProperty.call(object, name);
    }

    function lookUp(key) {
        var node = dictionary;
        var names = String(key).split(".");
        for (var i = 0; i < names.length; i++) {
            if (node === null || typeof node !== "object" || !hasOwn(node, names[i])) {
                return undefined;
            }
            node = node[names[i]];
        }
        return typeof node === "string" ? node : undefined;
    }

    // split/join rather than String.replace: a value holding "$&" or "$1" is inserted as written.
    function substitute(text, values) {
        for (var name in values) {
            if (hasOwn(values, name)) {
                text = text.split("__" + name + "__").join(String(values[name]));
            }
        }
        return text;
    }

    // Nested keys are expanded before the substitutions, so a value is never read as a key.
    function translate(key, values, depth) {
        var text = lookUp(key);
        if (text === undefined) {
            text = String(key);
        }
        if (depth < MAX_NESTING) {
            text = text.replace(NESTED_KEY, function (whole, nestedKey) {
                return translate(nestedKey, values, depth + 1);
            });
        }
        return substitute(text, values || {});
    }

    function t(key, values) {
        return translate(key, values, 0);
    }

    $.jsperanto = {
        init: function (callback, options) {
            dictionary = (options && options.dictionary) || {};
            if (typeof callback === "function") {
                callback(t);
            }
        }
    };
    $.t = t;
})(jQuery);
